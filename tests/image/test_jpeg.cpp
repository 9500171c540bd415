// JPEG decoding, against files made by PIL and compared with PIL's own decode.
#include "image/jpeg.h"

#include "image/fixtures/fixture_tools.h"
#include "io/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixture::expect_image_matches;
using fixture::kPixelTypes;
using fixture::raw_pixel;
using fixture::Reference;

const char* kScript = R"PY(
def smooth(w, h):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes([(x * 255) // w, (y * 255) // h, ((x + y) * 255) // (w + h)])
    return Image.frombytes('RGB', (w, h), bytes(data))

photo = smooth(480, 320)
photo.paste((0, 0, 0), (16, 16, 64, 64))
photo.paste((200, 30, 90), (96, 16, 160, 64))
save(photo, 'photo.jpg', quality=90)
save(photo, 'progressive.jpg', quality=80, progressive=True)
save(smooth(600, 400), 'wide.jpg', quality=85, subsampling=1)

# Near-black noise at full quality without chroma subsampling: decodes to many exact
# (0, 0, 0) pixels and some (1, 0, 0) ones, the JPEG noise a colour key must not take.
random.seed(3)
noise = bytes(random.choice([0, 0, 0, 1, 2]) if i % 3 == 0 else random.choice([0, 0, 1])
              for i in range(64 * 64 * 3))
save(Image.frombytes('RGB', (64, 64), noise), 'keyed.jpg', quality=100, subsampling=0)
decoded = list(Image.open('keyed.jpg').convert('RGB').getdata())
assert decoded.count((0, 0, 0)) > 100 and decoded.count((1, 0, 0)) > 10

save(Image.frombytes('L', (40, 24), bytes(range(256)) * 3 + bytes(192)), 'grey.jpg')

# CMYK, written inverted with an Adobe marker, as some editors do, in 16 x 16 blocks:
# red, green, blue, white, black (K only), half grey (K 50%).
cmyk = Image.new('CMYK', (96, 16))
for i, c in enumerate([(0, 255, 255, 0), (255, 0, 255, 0), (255, 255, 0, 0), (0, 0, 0, 0),
                       (0, 0, 0, 255), (0, 0, 0, 128)]):
    cmyk.paste(c, (16 * i, 0, 16 * i + 16, 16))
cmyk.save('cmyk.jpg', quality=100)
assert b'Adobe' in open('cmyk.jpg', 'rb').read()
assert Image.open('cmyk.jpg').mode == 'CMYK'
)PY";

class Jpeg : public fixture::ScriptFixtures<Jpeg> {
public:
    static const char* tag() { return "jpeg"; }
    static const char* script() { return kScript; }
};

// Offset of the first marker 0xFF <code>, or 0.
size_t find_marker(const std::vector<uint8_t>& data, uint8_t code) {
    for (size_t i = 2; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == code) return i;
    return 0;
}

TEST_F(Jpeg, ColourFilesMatchPilInEveryPixelType) {
    for (const char* name : {"photo.jpg", "progressive.jpg", "wide.jpg", "keyed.jpg"}) {
        std::vector<uint8_t> data = bytes(name);
        Reference ref = reference(name);
        ASSERT_TRUE(ref.ok()) << name;
        fixture::expect_decodes_in_every_type(name, data.data(), int(data.size()), ref, image_load_jpeg_memory,
                                              image_load_jpeg_memory_keyed);
    }
}

TEST_F(Jpeg, BackgroundSizedPictureIsOpaqueInA512Texture) {
    Image* image = image_load_jpeg(file("photo.jpg").c_str(), GL_UNSIGNED_BYTE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 480u);
    EXPECT_EQ(image->height, 320u);
    EXPECT_EQ(image->texture_width, 512u);
    EXPECT_EQ(image->texture_height, 512u);
    for (uint32_t y = 0; y < 320; ++y)
        for (uint32_t x = 0; x < 480; ++x) ASSERT_EQ(raw_pixel(image, x, y) >> 24, 0xFFu);
    image_free(image);
    image = image_load_jpeg(file("photo.jpg").c_str(), GL_UNSIGNED_SHORT_4_4_4_4);
    EXPECT_EQ(raw_pixel(image, 200, 200) & 0xF, 0xFu);
    image_free(image);
    image = image_load_jpeg(file("photo.jpg").c_str(), GL_UNSIGNED_SHORT_5_5_5_1);
    EXPECT_EQ(raw_pixel(image, 200, 200) & 1, 1u);
    image_free(image);
}

TEST_F(Jpeg, KeyTakesExactBlackOnly) {
    std::vector<uint8_t> data = bytes("keyed.jpg");
    Reference ref = reference("keyed.jpg");
    ASSERT_TRUE(ref.ok());
    Image* bytes32 = image_load_jpeg_memory_keyed(data.data(), int(data.size()), GL_UNSIGNED_BYTE,
                                                  0xFF000000);
    Image* bytes16 = image_load_jpeg_memory_keyed(data.data(), int(data.size()),
                                                  GL_UNSIGNED_SHORT_4_4_4_4, 0xFF000000);
    ASSERT_TRUE(bytes32 && bytes16);
    int black = 0, near_black = 0;
    for (uint32_t y = 0; y < ref.height; ++y) {
        for (uint32_t x = 0; x < ref.width; ++x) {
            uint32_t rgb = ref.at(x, y)[0] | ref.at(x, y)[1] << 8 | ref.at(x, y)[2] << 16;
            if (rgb == 0) {
                ++black;
                EXPECT_EQ(raw_pixel(bytes32, x, y), 0x00000000u);
                EXPECT_EQ(raw_pixel(bytes16, x, y), 0x0000u);
            } else if (rgb == 1) {
                ++near_black;
                EXPECT_EQ(raw_pixel(bytes32, x, y), 0xFF000001u);
                EXPECT_EQ(raw_pixel(bytes16, x, y), 0x000Fu);  // same colour bits as black
            }
        }
    }
    EXPECT_GT(black, 0);
    EXPECT_GT(near_black, 0);
    image_free(bytes32);
    image_free(bytes16);
}

TEST_F(Jpeg, GreyscaleIsRefused) {
    std::vector<uint8_t> data = bytes("grey.jpg");
    ASSERT_FALSE(data.empty());
    uint32_t before = image_id_counter;
    EXPECT_EQ(image_load_jpeg_memory(data.data(), int(data.size()), GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_id_counter, before);
}

TEST_F(Jpeg, CmykIsConvertedToRgb) {
    std::vector<uint8_t> data = bytes("cmyk.jpg");
    const uint8_t expected[][3] = {{255, 0, 0}, {0, 255, 0},   {0, 0, 255},
                                   {255, 255, 255}, {0, 0, 0}, {127, 127, 127}};
    Image* image = image_load_jpeg_memory(data.data(), int(data.size()), GL_UNSIGNED_BYTE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 96u);
    EXPECT_EQ(image->height, 16u);
    for (int block = 0; block < 6; ++block) {
        // Block centres, away from edges where the blocks bleed into each other.
        for (uint32_t y = 5; y < 11; ++y) {
            for (uint32_t x = 16 * block + 5; x < uint32_t(16 * block + 11); ++x) {
                uint32_t p = raw_pixel(image, x, y);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(int((p >> (8 * c)) & 0xFF), expected[block][c], 3)
                        << "block " << block << " channel " << c;
                ASSERT_EQ(p >> 24, 0xFFu);
            }
        }
    }
    // The margin stays zero, also with four components per decoded pixel.
    for (uint32_t y = 0; y < image->texture_height; ++y)
        for (uint32_t x = (y < 16 ? 96 : 0); x < image->texture_width; ++x)
            ASSERT_EQ(raw_pixel(image, x, y), 0u);
    image_free(image);
}

TEST_F(Jpeg, DamagedHeadersFailAndNothingIsPrinted) {
    std::vector<uint8_t> data = bytes("photo.jpg");
    size_t sos = find_marker(data, 0xDA);
    ASSERT_GT(sos, 0u);
    uint32_t before = image_id_counter;
    testing::internal::CaptureStderr();
    for (size_t n = 1; n <= sos + 4; ++n) {
        std::vector<uint8_t> cut(data.begin(), data.begin() + n);
        ASSERT_EQ(image_load_jpeg_memory(cut.data(), int(n), GL_UNSIGNED_BYTE), nullptr) << n;
    }
    std::vector<uint8_t> junk(2048);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 131 + 7);
    EXPECT_EQ(image_load_jpeg_memory(junk.data(), int(junk.size()), GL_UNSIGNED_BYTE), nullptr);
    std::vector<uint8_t> bad_sof = data;
    size_t sof = find_marker(bad_sof, 0xC0);
    ASSERT_GT(sof, 0u);
    bad_sof[sof + 9] = 2;  // two components: no colour space libjpeg can convert
    EXPECT_EQ(image_load_jpeg_memory(bad_sof.data(), int(data.size()), GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_load_jpeg_memory(nullptr, 10, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_load_jpeg_memory(data.data(), 0, GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image_id_counter, before);
}

TEST_F(Jpeg, DataEndingInsideTheScanLoadWithAWarning) {
    // libjpeg treats the missing rest as a warning and fills it in; warnings do not stop the
    // decode and print nothing.
    std::vector<uint8_t> data = bytes("photo.jpg");
    std::vector<uint8_t> cut(data.begin(), data.begin() + data.size() / 2);
    testing::internal::CaptureStderr();
    Image* image = image_load_jpeg_memory(cut.data(), int(cut.size()), GL_UNSIGNED_BYTE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 480u);
    EXPECT_EQ(image->height, 320u);
    Reference ref = reference("photo.jpg");
    EXPECT_EQ(raw_pixel(image, 0, 0) & 0xFFFFFF, uint32_t(ref.at(0, 0)[0] | ref.at(0, 0)[1] << 8 |
                                                          ref.at(0, 0)[2] << 16));
    image_free(image);
}

TEST_F(Jpeg, HugeDeclaredSizesFail) {
    std::vector<uint8_t> data = bytes("photo.jpg");
    size_t sof = find_marker(data, 0xC0);
    ASSERT_GT(sof, 0u);
    const uint16_t sizes[][2] = {{IMAGE_MAX_SIDE + 1, 320}, {480, IMAGE_MAX_SIDE + 1},
                                 {65000, 65000}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> huge = data;
        huge[sof + 5] = uint8_t(s[1] >> 8);
        huge[sof + 6] = uint8_t(s[1]);
        huge[sof + 7] = uint8_t(s[0] >> 8);
        huge[sof + 8] = uint8_t(s[0]);
        EXPECT_EQ(image_load_jpeg_memory(huge.data(), int(huge.size()), GL_UNSIGNED_BYTE), nullptr)
            << s[0] << " x " << s[1];
    }
}

TEST_F(Jpeg, StreamAndPathLoaders) {
    std::vector<uint8_t> data = bytes("keyed.jpg");
    std::string tail_file = fixture::write_with_tail(data, "MORE");
    ASSERT_FALSE(tail_file.empty());
    int handle = stream_open(tail_file.c_str(), 0);
    ASSERT_GT(handle, 0);
    Image* image = image_load_jpeg_stream_keyed(handle, int(data.size()), 0, GL_UNSIGNED_BYTE,
                                                0xFF000000);
    expect_image_matches(image, reference("keyed.jpg"), GL_UNSIGNED_BYTE, true, 0xFF000000);
    image_free(image);
    EXPECT_EQ(stream_tell(handle), int(data.size()));
    EXPECT_EQ(stream_close(handle), 0);

    handle = stream_open(tail_file.c_str(), 0);
    image = image_load_jpeg_stream(handle, int(data.size()), 1, GL_UNSIGNED_SHORT_5_6_5);
    expect_image_matches(image, reference("keyed.jpg"), GL_UNSIGNED_SHORT_5_6_5);
    image_free(image);
    EXPECT_EQ(stream_close(handle), -1);

    image = image_load_jpeg_keyed(file("keyed.jpg").c_str(), GL_UNSIGNED_SHORT_5_5_5_1, 0xFF000000);
    expect_image_matches(image, reference("keyed.jpg"), GL_UNSIGNED_SHORT_5_5_5_1, true, 0xFF000000);
    image_free(image);
    EXPECT_EQ(image_load_jpeg(fixture::path("missing.jpg").c_str(), GL_UNSIGNED_BYTE), nullptr);
    EXPECT_EQ(image_load_jpeg_stream(0, 100, 1, GL_UNSIGNED_BYTE), nullptr);
}

}  // namespace
