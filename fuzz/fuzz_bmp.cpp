// BMP decoder from memory.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_decode(data, size, image_load_bmp_memory, image_load_bmp_memory_keyed);
    return 0;
}
