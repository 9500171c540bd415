// Every question-bank text the fuzzer found once (tests/fuzz_regressions/bank/), loaded and
// reset again. The test asks that loading returns and keeps the bank's bounds; the sanitizer
// build of the harness (fuzz/run.sh) reads the same files and also catches overruns and leaks.
#include "app/question_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, BankLoadReturnsOnEveryKeptInput) {
    const fs::path dir = fs::path(VT_SOURCE_DIR) / "tests" / "fuzz_regressions" / "bank";
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty());
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        question_bank_reset();
        question_bank_load(text.c_str(), static_cast<int>(text.size()));
        int total = 0;
        for (int k = 0; k < 10; ++k) total += chapter_sizes[k];
        EXPECT_LE(total, QUESTION_MAX);
        for (int i = 0; i < QUESTION_MAX; ++i) {
            const Question& q = question_bank[i];
            if (q.text) {
                EXPECT_LT(strlen(q.text), static_cast<size_t>(LINE_LIMIT));
            }
            if (q.picture) {
                EXPECT_EQ(0, strncmp(q.picture, "[img]", 5));
            }
        }
    }
    question_bank_reset();
}

}  // namespace
