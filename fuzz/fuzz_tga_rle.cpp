// Run-length expansion on its own. Input: bits-per-pixel selector, 2-byte output length,
// then packets. Both buffers are exactly their stated size so any overrun is caught.
#include "image/tga.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const int depths[8] = {8, 16, 24, 32, 0, 15, 1, 40};
    const int bits = depths[data[0] & 7];
    const size_t dst_length = (size_t)(data[1] | data[2] << 8) & 0x1FFF;
    const size_t src_length = size - 3;
    uint8_t* src = (uint8_t*)malloc(src_length ? src_length : 1);
    memcpy(src, data + 3, src_length);
    uint8_t* dst = (uint8_t*)malloc(dst_length ? dst_length : 1);
    tga_rle_decode(src, src_length, dst, dst_length, bits);
    free(dst);
    free(src);
    return 0;
}
