// The practice application's callbacks (Parts 1.3, 1.4) and its registration (Part 2.1).
#pragma once

int app_init(void);
int app_mainloop(void);
int app_fini(void);
