// Every input the fuzzers found once goes back through the decoder it broke (files under
// tests/fuzz_regressions/<target>/, in the harness's input format). Here the test only asks
// that each call returns; the sanitizer build of the harnesses (fuzz/run.sh) also reads them
// and catches the overruns and leaks a plain build lets pass.
#include "image/image_io.h"
#include "image/loader.h"
#include "image/tga.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using support::regression_files;
typedef support::RegressionFile Case;

typedef Image* (*PlainLoader)(const void* data, int size, uint32_t pixel_type);
typedef Image* (*KeyedLoader)(const void* data, int size, uint32_t pixel_type, uint32_t colour_key);

const uint32_t PIXEL_TYPES[4] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_4_4_4_4,
                                 GL_UNSIGNED_SHORT_5_5_5_1, GL_UNSIGNED_SHORT_5_6_5};

struct Decoder {
    const char* target;
    PlainLoader plain;
    KeyedLoader keyed;
};

const Decoder DECODERS[] = {
    {"png", image_load_png_memory, image_load_png_memory_keyed},
    {"jpeg", image_load_jpeg_memory, image_load_jpeg_memory_keyed},
    {"bmp", image_load_bmp_memory, image_load_bmp_memory_keyed},
    {"tga", image_load_tga_memory, image_load_tga_memory_keyed},
    {"image", image_load_memory, image_load_memory_keyed},
};

// As the harness does: pixel type and keying from the size, one decode per file (some kept
// inputs take a second each). The copy is exactly the file's size, so a read past the end
// leaves the buffer.
void decode_as_harness(const Decoder& d, const Case& c) {
    const size_t n = c.bytes.size();
    uint8_t* copy = static_cast<uint8_t*>(malloc(n ? n : 1));
    if (n) memcpy(copy, c.bytes.data(), n);
    const uint32_t type = PIXEL_TYPES[n & 3];
    Image* image = (n & 4) ? d.keyed(copy, static_cast<int>(n), type, 0xFF000000u)
                           : d.plain(copy, static_cast<int>(n), type);
    if (image) {
        EXPECT_LE(image->width, image->texture_width);
        EXPECT_LE(image->height, image->texture_height);
    }
    image_free(image);
    free(copy);
}

TEST(FuzzRegressions, DecodersReturnOnEveryKeptInput) {
    size_t total = 0;
    for (const Decoder& d : DECODERS) {
        for (const Case& c : regression_files(d.target)) {
            SCOPED_TRACE(std::string(d.target) + "/" + c.name);
            decode_as_harness(d, c);
            ++total;
        }
    }
    // The kept inputs are part of the tree: none found means the runner looks in the wrong place.
    EXPECT_GT(total, 0u);
}

// Input format of the tga_rle harness: depth selector, 2-byte output length, packets.
TEST(FuzzRegressions, RunLengthDecodeReturnsOnEveryKeptInput) {
    static const int depths[8] = {8, 16, 24, 32, 0, 15, 1, 40};
    const std::vector<Case> cases = regression_files("tga_rle");
    EXPECT_FALSE(cases.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.size() < 3) continue;
        const size_t dst_length = static_cast<size_t>(c.bytes[1] | c.bytes[2] << 8) & 0x1FFF;
        std::vector<uint8_t> src(c.bytes.begin() + 3, c.bytes.end());
        std::vector<uint8_t> dst(dst_length + 16, 0xA5);
        tga_rle_decode(src.data(), src.size(), dst.data(), dst_length, depths[c.bytes[0] & 7]);
        // The guard bytes after dst_length stay untouched.
        for (size_t i = dst_length; i < dst.size(); ++i) ASSERT_EQ(0xA5, dst[i]) << "byte " << i;
    }
}

}  // namespace
