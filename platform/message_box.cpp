// A modal error box for start-up failures, on SDL.
#include "platform/message_box.h"

#include <SDL.h>

int platform_show_error(const char* title, const char* text) {
    // Without an initialised video subsystem there is no display to put a box on; SDL would
    // try to open one itself, and on a headless machine that only costs time.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0 ? 1 : 0;
}
