// JPEG decoder from memory.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz_jpeg_too_big(data, size)) return 0;
    fuzz_decode(data, size, image_load_jpeg_memory, image_load_jpeg_memory_keyed);
    return 0;
}
