// PNG decoder. libpng checks every chunk's CRC, which almost every mutation breaks; the
// harness rewrites the CRCs first so that mutations reach the decoder behind them.
#include "fuzz/fuzz_common.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

static uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    size_t pos = 8;
    while (pos + 12 <= size) {
        const uint32_t length = be32(copy + pos);
        if (length > size - pos - 12) break;
        const uint32_t crc = (uint32_t)crc32(0, copy + pos + 4, length + 4);
        uint8_t* out = copy + pos + 8 + length;
        out[0] = (uint8_t)(crc >> 24);
        out[1] = (uint8_t)(crc >> 16);
        out[2] = (uint8_t)(crc >> 8);
        out[3] = (uint8_t)crc;
        pos += 12 + length;
    }
    fuzz_decode(copy, size, image_load_png_memory, image_load_png_memory_keyed);
    free(copy);
    return 0;
}
