// TEMPORARY stand-ins for the application's callbacks until the screens land; delete then.
#include "app/app.h"

int app_init(void) { return 0; }

int app_mainloop(void) { return 1; }

int app_fini(void) { return 0; }
