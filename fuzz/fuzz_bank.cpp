// Question bank: load arbitrary text, check what the bank must hold, reset. The leak checker
// sees any line the loader drops without freeing.
#include "app/question_bank.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    // The loader's contract: n bytes followed by a NUL.
    char* text = (char*)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;
    question_bank_load(text, (int)size);
    int total = 0;
    for (int k = 0; k < 10; k++) {
        if (chapter_sizes[k] < 0) __builtin_trap();
        total += chapter_sizes[k];
    }
    if (total > QUESTION_MAX) __builtin_trap();
    for (int i = 0; i < QUESTION_MAX; i++) {
        const Question* q = &question_bank[i];
        // Every kept line is a string shorter than the line limit.
        if (q->text && strlen(q->text) >= LINE_LIMIT) __builtin_trap();
        if (q->picture && strncmp(q->picture, "[img]", 5) != 0) __builtin_trap();
        for (int k = 0; k < 4; k++)
            if (q->options[k] && strlen(q->options[k]) >= LINE_LIMIT) __builtin_trap();
    }
    question_bank_reset();
    free(text);
    return 0;
}
