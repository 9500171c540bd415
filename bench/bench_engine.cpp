// Costs of the work the practice program repeats: the question text drawn into its canvas every
// frame, entries read out of the package, pictures decoded when a question is shown, the bank load
// at start. Reads the built content in build/run.
//
//   build/bench/bench_engine [--benchmark_filter=...]
#include "app/question_bank.h"
#include "image/image.h"
#include "image/image_io.h"
#include "imageops/imageops.h"
#include "io/package.h"
#include "io/stream.h"
#include "tests/support/content_package.h"
#include "text/font.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

const char* const FONT_PATH = VT_BINARY_DIR "/run/data2.bin";

std::string read_entry(const char* name)
{
    std::string bytes;
    if (!support::read_content_entry(name, bytes)) bytes.clear();
    return bytes;
}

void BM_BankLoad(benchmark::State& state)
{
    std::string text = read_entry("km1.txt");
    if (text.empty()) {
        state.SkipWithError("no km1.txt in the built package");
        return;
    }
    for (auto _ : state) {
        question_bank_reset();
        question_bank_load(text.c_str(), static_cast<int>(text.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BankLoad)->Unit(benchmark::kMicrosecond);

void BM_EntryOpenReadClose(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(read_entry("images/bg_car003.jpg"));
}
BENCHMARK(BM_EntryOpenReadClose)->Unit(benchmark::kMicrosecond);

void BM_DecodePictureKeyed(benchmark::State& state)
{
    std::string png = read_entry("km1/w-crossroads.png");
    if (png.empty()) {
        state.SkipWithError("no km1/w-crossroads.png in the built package");
        return;
    }
    for (auto _ : state) {
        Image* image = image_load_memory_keyed(png.data(), static_cast<int>(png.size()),
                                               GL_UNSIGNED_BYTE, 0xFF000000u);
        benchmark::DoNotOptimize(image);
        image_free(image);
    }
}
BENCHMARK(BM_DecodePictureKeyed)->Unit(benchmark::kMicrosecond);

// One question screen's text work per frame: clear the canvas, lay the question out in its box,
// draw four options.
void BM_QuestionCanvasFrame(benchmark::State& state)
{
    Font* font = font_create(FONT_PATH, 13, GL_UNSIGNED_SHORT_4_4_4_4);
    if (!font) {
        state.SkipWithError("no data2.bin");
        return;
    }
    font_set_colour(font, 0x000F);
    Image* canvas = image_create(512, 512, GL_UNSIGNED_SHORT_4_4_4_4);
    // GBK: a long question and four short options.
    std::string question;
    for (int i = 0; i < 30; ++i) question += "\xB5\xC0\xC2\xB7\xBD\xBB\xCD\xA8";  // 道路交通
    const char* option = "\xBB\xFA\xB6\xAF\xB3\xB5\xBC\xDD\xCA\xBB\xD6\xA4";      // 机动车驾驶证
    for (auto _ : state) {
        image_fill_rect(canvas, 0, 0, 512, 512, 0);
        int len = static_cast<int>(question.size());
        int height = font_text_box_height(font, question.c_str(), len, 460);
        font_draw_text_box(font, question.c_str(), len, canvas, 10, 10, 460, height + 40, 0);
        for (int i = 0; i < 4; ++i)
            font_draw_text(font, option, static_cast<int>(strlen(option)), canvas, 10, 80 + 20 * i, 0);
        benchmark::DoNotOptimize(canvas->data);
    }
    image_free(canvas);
    font_destroy(font);
}
BENCHMARK(BM_QuestionCanvasFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
