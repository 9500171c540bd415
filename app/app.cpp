// Registration of the practice application with the engine core.
#include "app/app.h"

#include <cstring>

#include "core/app.h"

// ---- State -------------------------------------------------------------------------------

static AppCallbacks app_callbacks;

// ---- Public functions --------------------------------------------------------------------

int app_register(void) {
    memset(&app_callbacks, 0, sizeof app_callbacks);
    app_callbacks.init = app_init;
    app_callbacks.mainloop = app_mainloop;
    app_callbacks.fini = app_fini;
    core_set_app_callbacks(&app_callbacks);
    return 0;
}
