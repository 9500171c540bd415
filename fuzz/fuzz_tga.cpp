// TGA decoder from memory.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz_tga_too_big(data, size)) return 0;
    fuzz_decode(data, size, image_load_tga_memory, image_load_tga_memory_keyed);
    return 0;
}
