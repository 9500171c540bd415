// The process entry: hands over to the engine's driver.
#include "core/app.h"

int main() { return WinMain(nullptr, nullptr, nullptr, 0); }
