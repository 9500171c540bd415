// The practice application's callbacks and their registration with the engine core.
#pragma once

int app_init(void);
int app_mainloop(void);
int app_fini(void);
