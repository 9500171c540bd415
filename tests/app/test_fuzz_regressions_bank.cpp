// Every question-bank text the fuzzer found once (tests/fuzz_regressions/bank/), loaded and
// reset again. The test asks that loading returns and keeps the bank's bounds; the sanitizer
// build of the harness (fuzz/run.sh) reads the same files and also catches overruns and leaks.
#include "app/question_bank.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(FuzzRegressions, BankLoadReturnsOnEveryKeptInput) {
    const std::vector<support::RegressionFile> files = support::regression_files("bank");
    EXPECT_FALSE(files.empty());
    for (const support::RegressionFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string text(file.bytes.begin(), file.bytes.end());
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
