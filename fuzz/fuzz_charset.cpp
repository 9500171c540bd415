// The four converters. Input: converter selector, signed 16-bit output capacity, then the
// text. The output buffer is exactly the capacity, so a write past it is caught. Text that
// converts one way must convert back to the same bytes where the mapping is one to one.
#include "text/charset.h"

#include <cstdlib>
#include <cstring>

static void check_ucs2(int got, int capacity) {
    // Units written, 0 for bad input, -1 when they do not fit; never more than fit.
    if (got < -1 || (got > 0 && got + 1 > capacity / 2)) __builtin_trap();
}

static void check_bytes(int got, int capacity) {
    if (got < 0 || (got > 0 && got + 1 > capacity)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 0x10000) return 0;
    const int which = data[0] & 3;
    const int capacity = (int16_t)(data[1] | data[2] << 8);
    const int src_len = (int)size - 3;
    uint8_t* src = (uint8_t*)malloc(src_len ? src_len : 1);
    memcpy(src, data + 3, src_len);
    uint8_t* dst = (uint8_t*)malloc(capacity > 0 ? capacity : 1);
    int got = 0;
    switch (which) {
    case 0:
        got = gbk_to_ucs2(src, (uint16_t*)dst, src_len, capacity);
        check_ucs2(got, capacity);
        if (got >= 0 && capacity >= 2 && ((uint16_t*)dst)[got] != 0 && got > 0) __builtin_trap();
        break;
    case 1:
        got = utf8_to_ucs2(src, (uint16_t*)dst, src_len, capacity);
        check_ucs2(got, capacity);
        break;
    case 2: {
        got = utf8_to_gbk(src, dst, src_len, capacity);
        check_bytes(got, capacity);
        // Encoding is the inverse of decoding, so UTF-8 -> GBK -> UTF-8 gives the input back.
        if (got > 0) {
            const int room = src_len + 1;
            uint8_t* back = (uint8_t*)malloc(room);
            const int n = gbk_to_utf8(dst, back, got, room);
            if (n != src_len || memcmp(back, src, src_len) != 0) __builtin_trap();
            free(back);
        }
        break;
    }
    default: {
        got = gbk_to_utf8(src, dst, src_len, capacity);
        check_bytes(got, capacity);
        // The UTF-8 form decodes to the same units as the GBK text.
        if (got > 0) {
            const int cap = 2 * (src_len + 1);
            uint16_t* a = (uint16_t*)malloc(cap);
            uint16_t* b = (uint16_t*)malloc(cap);
            const int na = gbk_to_ucs2(src, a, src_len, cap);
            const int nb = utf8_to_ucs2(dst, b, got, cap);
            if (na != nb || (na > 0 && memcmp(a, b, 2 * (size_t)na) != 0)) __builtin_trap();
            free(a);
            free(b);
        }
        break;
    }
    }
    free(dst);
    free(src);
    return 0;
}
