// The package builder: what it writes, that two builds agree, manifests and failures.
#include "io/package.h"

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const TOOL = VT_BINARY_DIR "/tools/vt_pack";
const char* const PASSWORD = "pack-pw";

// ---- Files ----

using support::noise;
using support::read_file;

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    support::write_file(path, content);
}

// ---- Running the tool ----

struct RunResult {
    int status;  // exit status, -1 when it did not exit normally
    std::string err;
};

RunResult run_pack(const std::vector<std::string>& args, const fs::path& err_file) {
    std::vector<std::string> argv = {TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = support::run_program(argv, err_file.c_str());
    return {status, read_file(err_file)};
}

// ---- Reading a package back ----

struct ZipEntryInfo {
    std::string name;
    zip_uint64_t size, comp_size;
    uint32_t crc;
    uint16_t method, encryption;
    time_t mtime;
    int extra_fields;
};

std::vector<ZipEntryInfo> list_zip(const fs::path& path) {
    std::vector<ZipEntryInfo> out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); i++) {
        zip_stat_t st;
        zip_stat_index(za, (zip_uint64_t)i, ZIP_FL_ENC_RAW, &st);
        int extras = zip_file_extra_fields_count(za, (zip_uint64_t)i, ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
        out.push_back({st.name, st.size, st.comp_size, st.crc, st.comp_method, st.encryption_method, st.mtime,
                       extras});
    }
    zip_discard(za);
    return out;
}

// Every entry's data through the package driver, as the program reads it.
std::string read_entry(const fs::path& path, const std::string& name) {
    Package* p = package_open(path.c_str(), 0);
    if (!p) return "<no package>";
    package_set_password(p, PASSWORD);
    int h = package_open_entry(p, name.c_str(), 0);
    package_close(p);
    if (h <= 0) return "<no entry>";
    int size = stream_size(h);
    std::string buf((size_t)size, '\0');
    int n = size ? stream_read(&buf[0], size, 1, h) : 0;
    stream_close(h);
    return n == size ? buf : "<read failed>";
}

uint32_t le32(const std::string& b, size_t at) {
    return (uint8_t)b[at] | ((uint8_t)b[at + 1] << 8) | ((uint8_t)b[at + 2] << 16) | ((uint32_t)(uint8_t)b[at + 3] << 24);
}

uint16_t le16(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | ((uint8_t)b[at + 1] << 8)); }

// The archive with every entry's encrypted bytes (header and data) zeroed: what two
// builds must share byte for byte.
std::string without_entry_data(std::string b) {
    if (b.size() < 22) return b;
    size_t eocd = b.size() - 22;
    if (le32(b, eocd) != 0x06054b50) return b;
    size_t count = le16(b, eocd + 10);
    size_t cd = le32(b, eocd + 16);
    for (size_t i = 0; i < count && cd + 46 <= b.size(); i++) {
        size_t comp = le32(b, cd + 20);
        size_t local = le32(b, cd + 42);
        size_t data = local + 30 + le16(b, local + 26) + le16(b, local + 28);
        for (size_t k = data; k < data + comp && k < b.size(); k++) b[k] = 0;
        cd += 46 + le16(b, cd + 28) + le16(b, cd + 30) + le16(b, cd + 32);
    }
    return b;
}

class VtPack : public testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        static bool registered = false;
        if (!registered) zip_driver_register();
        registered = true;
        root = fs::path(testing::TempDir()) / ("vt_pack_" + std::to_string(getpid()) + "_" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }

    void TearDown() override { fs::remove_all(root); }

    RunResult pack(const std::vector<std::string>& args) { return run_pack(args, root / "stderr.txt"); }

    // A small content tree: nested folders, an empty file, a file that compresses well.
    void make_tree(const fs::path& dir) {
        write_file(dir / "km1.txt", std::string(2000, 'q') + "\r\n");
        write_file(dir / "images" / "btn002.jpg", noise(9000, 3));
        write_file(dir / "images" / "bg.png", noise(500, 4));
        write_file(dir / "km1" / "deep" / "x.bmp", noise(40, 5));
        write_file(dir / "empty.txt", "");
    }
};

}  // namespace

TEST_F(VtPack, DirectoryBecomesSortedEncryptedDeflatedEntries) {
    make_tree(root / "src");
    fs::path out = root / "data.bin";
    RunResult r = pack({out.string(), PASSWORD, (root / "src").string()});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<ZipEntryInfo> entries = list_zip(out);
    std::vector<std::string> names;
    for (const ZipEntryInfo& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"empty.txt", "images/bg.png", "images/btn002.jpg",
                                               "km1.txt", "km1/deep/x.bmp"}));
    struct tm fixed = {};
    fixed.tm_year = 2020 - 1900;
    fixed.tm_mday = 1;
    fixed.tm_isdst = -1;
    time_t fixed_time = mktime(&fixed);
    for (const ZipEntryInfo& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        EXPECT_EQ(e.encryption, ZIP_EM_TRAD_PKWARE);
        EXPECT_EQ(e.mtime, fixed_time);
        EXPECT_EQ(e.extra_fields, 0);
        EXPECT_EQ(read_entry(out, e.name), read_file(root / "src" / e.name));
    }
    // The compressible file really is compressed (the 12-byte encryption header aside).
    EXPECT_LT(entries[3].comp_size, 200u);
}

// The encryption header is random, and it keys the cipher of the whole entry: two builds
// differ in the entries' encrypted bytes only. Everything else, from names and sizes to
// every header, is the same, whatever the source files' times, modes or order on disk.
TEST_F(VtPack, TwoBuildsDifferOnlyInTheEncryptedBytes) {
    make_tree(root / "a");
    fs::path a = root / "a.zip", b = root / "b.zip";
    ASSERT_EQ(pack({a.string(), PASSWORD, (root / "a").string()}).status, 0);

    // The same content elsewhere, written in another order, with other times and modes.
    fs::path other = root / "elsewhere" / "b";
    write_file(other / "empty.txt", "");
    write_file(other / "km1" / "deep" / "x.bmp", noise(40, 5));
    write_file(other / "images" / "bg.png", noise(500, 4));
    write_file(other / "km1.txt", std::string(2000, 'q') + "\r\n");
    write_file(other / "images" / "btn002.jpg", noise(9000, 3));
    struct utimbuf old_times = {1000000000, 1000000000};
    utime((other / "km1.txt").c_str(), &old_times);
    chmod((other / "images" / "bg.png").c_str(), 0600);
    ASSERT_EQ(pack({b.string(), PASSWORD, other.string()}).status, 0);

    std::string bytes_a = read_file(a), bytes_b = read_file(b);
    ASSERT_EQ(bytes_a.size(), bytes_b.size());
    EXPECT_EQ(without_entry_data(bytes_a), without_entry_data(bytes_b));
    std::vector<ZipEntryInfo> ea = list_zip(a), eb = list_zip(b);
    ASSERT_EQ(ea.size(), eb.size());
    for (size_t i = 0; i < ea.size(); i++) {
        EXPECT_EQ(ea[i].name, eb[i].name);
        EXPECT_EQ(ea[i].crc, eb[i].crc);
        EXPECT_EQ(ea[i].comp_size, eb[i].comp_size);
        EXPECT_EQ(read_entry(a, ea[i].name), read_entry(b, eb[i].name));
    }
}

TEST_F(VtPack, ManifestAndDirectoryTogether) {
    write_file(root / "files" / "bank.txt", "bank\r\n");
    write_file(root / "files" / "pic one.jpg", noise(300, 8));
    write_file(root / "abs.png", noise(100, 9));
    write_file(root / "dir" / "images" / "btn.png", noise(60, 10));
    // Relative sources are taken from the manifest's folder; CR LF ends and empty lines pass.
    write_file(root / "lists" / "content.txt",
               "km1.txt\t../files/bank.txt\r\n"
               "\n"
               "km1/pic.jpg\t../files/pic one.jpg\n"
               "Z.png\t" + (root / "abs.png").string());
    fs::path out = root / "out.zip";
    RunResult r = pack({out.string(), PASSWORD, (root / "lists" / "content.txt").string(), (root / "dir").string()});
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> names;
    for (const ZipEntryInfo& e : list_zip(out)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Z.png", "images/btn.png", "km1.txt", "km1/pic.jpg"}));
    EXPECT_EQ(read_entry(out, "km1.txt"), "bank\r\n");
    EXPECT_EQ(read_entry(out, "KM1/PIC.JPG"), noise(300, 8));
    EXPECT_EQ(read_entry(out, "z.png"), noise(100, 9));
    EXPECT_EQ(read_entry(out, "images/btn.png"), noise(60, 10));
}

// Every failure exits non-zero with a message and leaves no package behind.
TEST_F(VtPack, FailuresExitNonZeroAndWriteNothing) {
    make_tree(root / "src");
    write_file(root / "no_tab.txt", "km1.txt ../src/km1.txt\n");
    write_file(root / "missing_source.txt", "km1.txt\tsrc/none.txt\n");
    write_file(root / "empty_name.txt", "\tsrc/km1.txt\n");
    write_file(root / "case_twin.txt", "KM1.TXT\tsrc/km1.txt\n");
    fs::path out = root / "out.zip";
    std::string src = (root / "src").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"too few arguments", {out.string(), PASSWORD}},
        {"empty password", {out.string(), "", src}},
        {"no such source", {out.string(), PASSWORD, (root / "nothing").string()}},
        {"manifest line without tab", {out.string(), PASSWORD, (root / "no_tab.txt").string()}},
        {"manifest source missing", {out.string(), PASSWORD, (root / "missing_source.txt").string()}},
        {"manifest empty name", {out.string(), PASSWORD, (root / "empty_name.txt").string()}},
        {"names equal but for case", {out.string(), PASSWORD, src, (root / "case_twin.txt").string()}},
        {"same directory twice", {out.string(), PASSWORD, src, src}},
        {"output folder missing", {(root / "no_dir" / "out.zip").string(), PASSWORD, src}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = pack(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
    }
}
