// A modal error box for start-up failures, shown only when a display is there to show it.
#pragma once

// Shows title and text (UTF-8) in a box with one OK button and waits for it. Returns 1 when
// the box was shown, 0 when there is no display (the caller has written the text elsewhere).
int platform_show_error(const char* title, const char* text);
