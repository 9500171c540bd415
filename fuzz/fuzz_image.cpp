// The front door: format recognition from the first bytes, then the chosen decoder.
#include "fuzz/fuzz_common.h"
#include "image/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ImageFormat format = image_detect_format(data, size);
    if (format == IMAGE_FORMAT_TGA && fuzz_tga_too_big(data, size)) return 0;
    if (format == IMAGE_FORMAT_JPEG && fuzz_jpeg_too_big(data, size)) return 0;
    fuzz_decode(data, size, image_load_memory, image_load_memory_keyed);
    return 0;
}
