// File helpers shared by the test programs: whole-file reads and writes, a scratch directory per
// program, incompressible bytes, and the inputs the fuzzers kept.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace support {

inline std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::string text = read_file(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void write_file(const std::string& path, const std::string& content) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

// A path of its own in the test temp directory: the process id keeps parallel runs apart.
inline std::string temp_path(const std::string& prefix, const std::string& name) {
    return std::string(testing::TempDir()) + prefix + "_" + std::to_string(getpid()) + "_" + name;
}

// One scratch directory for the whole test program, made on first use and removed with its
// contents at exit; the first prefix asked for names it. Falls back to /tmp (kept) when it
// cannot be made.
inline const std::string& scratch_dir(const char* prefix) {
    static std::string dir;
    if (dir.empty()) {
        std::string tmpl = std::string(testing::TempDir()) + prefix + "_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) {
            dir = buf.data();
            atexit([] { std::string cmd = "rm -rf '" + dir + "'"; (void)!system(cmd.c_str()); });
        } else {
            dir = "/tmp";
        }
    }
    return dir;
}

// Bytes that do not compress and repeat nowhere.
inline std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 23);
    }
    return s;
}

// ---- Inputs the fuzzers found once ----

struct RegressionFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The files under tests/fuzz_regressions/<target>/, by name.
inline std::vector<RegressionFile> regression_files(const char* target) {
    namespace fs = std::filesystem;
    std::vector<RegressionFile> cases;
    const fs::path dir = fs::path(VT_SOURCE_DIR) / "tests" / "fuzz_regressions" / target;
    if (!fs::is_directory(dir)) return cases;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        cases.push_back({entry.path().filename().string(),
                         std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(cases.begin(), cases.end(),
              [](const RegressionFile& a, const RegressionFile& b) { return a.name < b.name; });
    return cases;
}

}  // namespace support
