// vt_pack <out.zip> <password> <dir-or-manifest>...
//
// Builds a content package: every entry deflated and encrypted under the password with the
// traditional zip encryption, entries sorted by name, fixed timestamps and attributes, no
// extra fields. A directory contributes all its files (names relative, '/' separated); a
// manifest contributes lines "entry-name<TAB>source-path", relative source paths taken from
// the manifest's folder. Empty manifest lines are skipped.
//
// The output is the same from run to run except for the bytes of each entry's data: the
// encryption header is twelve random bytes drawn by libzip, and they key the cipher of the
// whole entry. Names, order, sizes, CRCs, times and the layout of every header are fixed.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <strings.h>

namespace fs = std::filesystem;

// ---- Types -------------------------------------------------------------------------------

struct PackItem {
    std::string name;
    std::string source;
};

// File bytes served to libzip with a fixed modification time.
struct PackData {
    unsigned char* bytes;
    size_t length;
    size_t offset;
    time_t mtime;
    zip_error_t error;
};

// ---- Internal helpers --------------------------------------------------------------------

static int pack_fail(const char* what, const std::string& detail) {
    fprintf(stderr, "vt_pack: %s: %s\n", what, detail.c_str());
    return 0;
}

// Every entry is dated 2020-01-01 00:00 local time; zip stores local DOS times, so the
// stored fields are the same in every time zone.
static time_t pack_fixed_time() {
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = 2020 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return mktime(&t);
}

// libzip derives the password check byte of the encryption header from the source's own
// time, not from the entry's: a buffer source would stamp the build time there, which no
// reader accepts. This source reports the fixed time.
static zip_int64_t pack_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    PackData* d = static_cast<PackData*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        d->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        size_t n = d->length - d->offset;
        if (len < n) n = (size_t)len;
        if (n) memcpy(data, d->bytes + d->offset, n);
        d->offset += n;
        return (zip_int64_t)n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = d->length;
        st->mtime = d->mtime;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&d->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&d->error);
        free(d->bytes);
        delete d;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

static int pack_add_directory(const fs::path& dir, std::vector<PackItem>& items) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec), end;
    if (ec) return pack_fail("cannot read directory", dir.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return pack_fail("cannot read directory", dir.string() + ": " + ec.message());
        if (!it->is_regular_file(ec)) continue;
        items.push_back({it->path().lexically_relative(dir).generic_string(), it->path().string()});
    }
    if (ec) return pack_fail("cannot read directory", dir.string() + ": " + ec.message());
    return 1;
}

static int pack_add_manifest(const fs::path& manifest, std::vector<PackItem>& items) {
    FILE* f = fopen(manifest.string().c_str(), "rb");
    if (!f) return pack_fail("cannot open manifest", manifest.string());
    fs::path base = manifest.parent_path();
    std::string line;
    int line_no = 0;
    int ok = 1;
    for (int c = 0; ok && c != EOF;) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n') line.push_back((char)c);
        if (c == EOF && line.empty()) break;
        line_no += 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t tab = line.find('\t');
        std::string where = manifest.string() + ":" + std::to_string(line_no);
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
            ok = pack_fail("manifest line is not \"name<TAB>path\"", where);
            break;
        }
        fs::path source = line.substr(tab + 1);
        if (source.is_relative()) source = base / source;
        items.push_back({line.substr(0, tab), source.string()});
    }
    fclose(f);
    return ok;
}

// The reader matches names without regard to ASCII case, so names equal in that sense
// would shadow one another.
static int pack_check_names(const std::vector<PackItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& n = items[i].name;
        if (n.empty() || n[0] == '/' || n.back() == '/')
            return pack_fail("bad entry name", "\"" + n + "\"");
        if (i > 0 && strcasecmp(items[i - 1].name.c_str(), n.c_str()) == 0)
            return pack_fail("duplicate entry name", items[i - 1].name + " / " + n);
    }
    return 1;
}

static int pack_read_file(const std::string& path, void** data, size_t* length) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return pack_fail("cannot open", path);
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    int failed = ferror(f);
    fclose(f);
    if (failed) return pack_fail("cannot read", path);
    *length = bytes.size();
    *data = malloc(bytes.size() ? bytes.size() : 1);
    if (!*data) return pack_fail("out of memory reading", path);
    if (!bytes.empty()) memcpy(*data, bytes.data(), bytes.size());
    return 1;
}

static int pack_add_entry(zip_t* za, const PackItem& item, const char* password, time_t mtime) {
    void* data = nullptr;
    size_t length = 0;
    if (!pack_read_file(item.source, &data, &length)) return 0;
    PackData* d = new PackData{static_cast<unsigned char*>(data), length, 0, mtime, {}};
    zip_error_init(&d->error);
    zip_source_t* src = zip_source_function(za, pack_source, d);
    if (!src) {
        zip_error_fini(&d->error);
        free(data);
        delete d;
        return pack_fail("cannot add", item.name + ": " + zip_strerror(za));
    }
    zip_int64_t idx = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) {
        zip_source_free(src);
        return pack_fail("cannot add", item.name + ": " + zip_strerror(za));
    }
    zip_uint64_t i = (zip_uint64_t)idx;
    const zip_flags_t both = ZIP_FL_LOCAL | ZIP_FL_CENTRAL;
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) < 0 ||
        zip_file_set_encryption(za, i, ZIP_EM_TRAD_PKWARE, password) < 0 ||
        zip_file_set_mtime(za, i, mtime, 0) < 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0 ||
        zip_file_extra_field_delete(za, i, ZIP_EXTRA_FIELD_ALL, both) < 0)
        return pack_fail("cannot set up", item.name + ": " + zip_strerror(za));
    return 1;
}

// ---- Main --------------------------------------------------------------------------------

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: vt_pack <out.zip> <password> <dir-or-manifest>...\n");
        return 2;
    }
    const char* out = argv[1];
    const char* password = argv[2];
    if (!password[0]) return pack_fail("empty password", "entries must be encrypted"), 1;

    std::vector<PackItem> items;
    for (int a = 3; a < argc; ++a) {
        std::error_code ec;
        fs::path p = argv[a];
        int ok = fs::is_directory(p, ec) ? pack_add_directory(p, items)
                 : fs::is_regular_file(p, ec) ? pack_add_manifest(p, items)
                                              : pack_fail("no such directory or manifest", p.string());
        if (!ok) return 1;
    }
    if (items.empty()) return pack_fail("nothing to pack", out), 1;
    std::sort(items.begin(), items.end(), [](const PackItem& x, const PackItem& y) { return x.name < y.name; });
    // Names equal but for case sit next to each other only in a case-blind order.
    std::vector<PackItem> by_case = items;
    std::sort(by_case.begin(), by_case.end(), [](const PackItem& x, const PackItem& y) {
        return strcasecmp(x.name.c_str(), y.name.c_str()) < 0;
    });
    if (!pack_check_names(by_case)) return 1;

    // Build beside the target and rename, so a failed run leaves no half-written package.
    std::string temp = std::string(out) + ".tmp";
    int err = 0;
    zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        pack_fail("cannot create", temp + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return 1;
    }
    time_t mtime = pack_fixed_time();
    for (const PackItem& item : items) {
        if (!pack_add_entry(za, item, password, mtime)) {
            zip_discard(za);
            return 1;
        }
    }
    if (zip_close(za) < 0) {
        pack_fail("cannot write", temp + ": " + zip_strerror(za));
        zip_discard(za);
        remove(temp.c_str());
        return 1;
    }
    if (rename(temp.c_str(), out) != 0) {
        remove(temp.c_str());
        return pack_fail("cannot write", out), 1;
    }
    return 0;
}
