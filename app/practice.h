// Practice runs, their scoring and the list of wrongly answered questions.
#pragma once
#include <cstdint>

#include "app/question_bank.h"

enum { MODE_NONE = 0, MODE_CHAPTER = 1, MODE_RANDOM = 2, MODE_EXAM = 3, MODE_WRONG = 4 };
enum { EXAM_SIZE = 100 };

struct SessionEntry {
    int32_t question;  // bank index
    uint8_t wrong;     // 1 when the first answer at this position was wrong
    uint8_t answered;  // 1 once this position has been scored
};

struct PracticeSession {
    int32_t mode;
    SessionEntry entries[QUESTION_MAX];
    int32_t count;     // length of the run
    int32_t position;  // the position shown
    int32_t errors;    // wrong first answers in this run
    int32_t selected;  // option last clicked on the shown question, 1..4; 0 none
    int32_t correct;   // the shown question's answer
};

// Slots hold bank index + 1, contiguous from slot 0; the first slot <= 0 ends the list.
typedef int32_t WrongList[QUESTION_MAX];

extern PracticeSession session;
extern WrongList wrong_list;

// Entered at the end of every run that found questions, once mode, entries, count and
// errors are set: the question screen installs itself and shows position 0. Null: no screen.
extern void (*practice_screen_hook)(void);
// Called when a wrong first answer changes the score: the question screen clears its canvas.
extern void (*practice_clear_canvas_hook)(void);

// Run builders. Each returns 1 when a run was opened, 0 when it found no questions
// (then nothing changes: the menu stays and mode stays as it was).
int start_chapter_run(int chapter);
int start_random_run(void);
int start_exam_run(void);
int start_wrong_run(void);

// A click on option i (0..3) of the shown question.
void answer_option(int option);
// Appends v (bank index + 1) unless already present or the list is full.
void wrong_list_add(int32_t value);
// n distinct integers from lo to hi - 1 into out; draws nothing when n > hi - lo.
// Returns the number drawn.
int draw_distinct(int lo, int hi, int n, int32_t* out);
// Permutes the questions of entries[0 .. n - 1].
void shuffle_run(int n);

// Moves to the previous / next position when there is one; returns 1 when it moved.
// The caller shows the new position.
int practice_previous(void);
int practice_next(void);
