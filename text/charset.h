// Whole-string conversion between GBK, UTF-8 and 16-bit code units.
#pragma once
#include <cstdint>

int gbk_to_ucs2(const uint8_t* src, uint16_t* dst, int src_len, int dst_capacity);
int utf8_to_ucs2(const uint8_t* src, uint16_t* dst, int src_len, int dst_capacity);
int utf8_to_gbk(const uint8_t* src, uint8_t* dst, int src_len, int dst_capacity);
int gbk_to_utf8(const uint8_t* src, uint8_t* dst, int src_len, int dst_capacity);
