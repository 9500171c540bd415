// Builds the question bank km1.txt from the UTF-8 chapter sources: every line converted to GBK with
// the engine's own converter and ended with CR LF. Fails on any character GBK cannot hold, so a bad
// source never turns into a silently damaged bank.
//
//   km1_build <out.txt> <chapter.txt>...
#include "text/charset.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The loader cuts lines at 1024 bytes including CR LF; 1022 is the longest that arrives whole.
static const size_t LINE_MAX_BYTES = 1022;

static bool convert_file(const char* path, std::string& out)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "km1_build: cannot open %s\n", path);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    fclose(f);

    size_t start = 0;
    int line_no = 0;
    std::vector<uint8_t> gbk;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line_no;
        size_t len = end - start;
        if (len > 0 && text[start + len - 1] == '\r') --len;
        if (len == 0) {
            out += "\r\n";
        } else {
            gbk.assign(len * 2 + 1, 0);
            int n = utf8_to_gbk(reinterpret_cast<const uint8_t*>(text.data() + start), gbk.data(),
                                static_cast<int>(len), static_cast<int>(gbk.size()));
            if (n <= 0) {
                fprintf(stderr, "%s:%d: text that GBK cannot hold\n", path, line_no);
                return false;
            }
            size_t bytes = strlen(reinterpret_cast<const char*>(gbk.data()));
            if (bytes > LINE_MAX_BYTES) {
                fprintf(stderr, "%s:%d: line of %zu bytes, longer than %zu\n", path, line_no, bytes,
                        LINE_MAX_BYTES);
                return false;
            }
            out.append(reinterpret_cast<const char*>(gbk.data()), bytes);
            out += "\r\n";
        }
        start = end + 1;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: km1_build <out.txt> <chapter.txt>...\n");
        return 2;
    }
    std::string bank;
    for (int i = 2; i < argc; ++i)
        if (!convert_file(argv[i], bank)) return 1;
    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(bank.data(), 1, bank.size(), f) != bank.size() || fclose(f) != 0) {
        fprintf(stderr, "km1_build: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
