// Stream handle table and file streams.
#include "io/stream.h"

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- A fake kind: only close and read, counting the closes ----

int fake_closed = 0;

int fake_close(Stream* s) {
    fake_closed += 1;
    free(s);
    return 0;
}

int fake_read(void*, int m, int n, Stream*) { return m * n; }

const StreamOps fake_ops = {fake_close, fake_read, nullptr, nullptr, nullptr, nullptr, nullptr};

int fake_open() {
    Stream* s = static_cast<Stream*>(malloc(sizeof(Stream)));
    s->ops = &fake_ops;
    s->impl = nullptr;
    return stream_register(s);
}

// ---- A file with known content ----

std::string temp_path(const char* name) { return support::temp_path("vt_stream", name); }

std::string make_file(const char* name, const std::string& content) {
    std::string path = temp_path(name);
    support::write_file(path, content);
    return path;
}

// Handle numbers are process-wide and never reused: the cases that need a fresh table
// (handle 1 first, chunk reuse) run in a re-executed child process of their own.
class StreamFresh : public support::FreshProcessTest {};

}  // namespace

// ---- Handle numbering and chunks ----

TEST_F(StreamFresh, FirstHandleIsOneEleventhInNewChunk) {
    IN_FRESH_PROCESS({
        std::vector<int> h;
        for (int i = 0; i < 11; i++) h.push_back(fake_open());
        for (int i = 0; i < 11; i++) EXPECT_EQ(h[i], i + 1);
        // Every one of them is found, across the chunk boundary and back.
        for (int i = 10; i >= 0; i--) EXPECT_EQ(stream_read(nullptr, 3, 1, h[i]), 3);
        for (int i = 0; i < 11; i++) EXPECT_EQ(stream_read(nullptr, 3, 1, h[i]), 3);
    });
}

TEST_F(StreamFresh, TenClosedThenOneMoreReusesFirstChunk) {
    IN_FRESH_PROCESS({
        for (int i = 0; i < 10; i++) fake_open();
        for (int i = 1; i <= 10; i++) EXPECT_EQ(stream_close(i), 0);
        int h = fake_open();
        EXPECT_EQ(h, 11);
        // Handle 11 sits in slot 0 of the moved first chunk, so 12..20 fit there too;
        // the old handles stay closed.
        for (int i = 12; i <= 20; i++) EXPECT_EQ(fake_open(), i);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 11), 1);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 20), 1);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 5), -1);
        EXPECT_EQ(fake_open(), 21);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 21), 1);
    });
}

TEST_F(StreamFresh, ClosingEleventhFreesSecondChunk) {
    IN_FRESH_PROCESS({
        for (int i = 0; i < 11; i++) fake_open();
        EXPECT_EQ(stream_close(11), 0);
        EXPECT_EQ(stream_size(11), -1);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 11), -1);
        EXPECT_EQ(stream_close(11), -1);
        EXPECT_EQ(fake_open(), 12);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 12), 1);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 10), 1);
        EXPECT_EQ(stream_read(nullptr, 1, 1, 1), 1);
    });
}

TEST(Stream, HandlesAreNeverReused) {
    int a = fake_open();
    EXPECT_GE(a, 1);
    EXPECT_EQ(stream_close(a), 0);
    int b = fake_open();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(stream_read(nullptr, 1, 1, a), -1);
    EXPECT_EQ(stream_close(b), 0);
}

TEST(Stream, MiddleChunkFreedLeavesNeighboursReachable) {
    // Fill to a chunk boundary relative to whatever came before, then three chunks' worth.
    std::vector<int> h;
    for (int i = 0; i < 30; i++) h.push_back(fake_open());
    // Close every stream of whichever chunk holds h[15]: its neighbours must still work.
    int closed = fake_closed;
    for (int i = 0; i < 30; i++) {
        if (h[i] >= h[10] && h[i] < h[20]) {
            EXPECT_EQ(stream_close(h[i]), 0);
        }
    }
    EXPECT_EQ(fake_closed - closed, 10);
    EXPECT_EQ(stream_read(nullptr, 2, 2, h[29]), 4);
    EXPECT_EQ(stream_read(nullptr, 2, 2, h[0]), 4);
    EXPECT_EQ(stream_read(nullptr, 2, 2, h[15]), -1);
    EXPECT_EQ(stream_read(nullptr, 2, 2, h[29] + 1), -1);  // never given out
    for (int i = 0; i < 30; i++) {
        if (h[i] < h[10] || h[i] >= h[20]) {
            EXPECT_EQ(stream_close(h[i]), 0);
        }
    }
    EXPECT_EQ(fake_closed - closed, 30);
    EXPECT_EQ(fake_open(), h[29] + 1);
}

// ---- -1 results ----

struct MinusOneCase {
    const char* name;
    int (*call)(int handle);
};

const MinusOneCase minus_one_cases[] = {
    {"read", [](int h) { char b[4]; return stream_read(b, 4, 1, h); }},
    {"write", [](int h) { return stream_write("abcd", 4, 1, h); }},
    {"seek", [](int h) { return stream_seek(h, 0, 0); }},
    {"tell", [](int h) { return stream_tell(h); }},
    {"size", [](int h) { return stream_size(h); }},
    {"close", [](int h) { return stream_close(h); }},
};

TEST(Stream, NoStreamGivesMinusOne) {
    int closed = fake_open();
    stream_close(closed);
    for (const MinusOneCase& c : minus_one_cases) {
        EXPECT_EQ(c.call(0), -1) << c.name << " handle 0";
        EXPECT_EQ(c.call(-5), -1) << c.name << " negative handle";
        EXPECT_EQ(c.call(closed), -1) << c.name << " closed handle";
        EXPECT_EQ(c.call(closed + 1000), -1) << c.name << " handle never given out";
    }
    char line[8];
    EXPECT_EQ(stream_gets(line, 8, 0), nullptr);
}

TEST(Stream, NullSlotGivesMinusOne) {
    int h = fake_open();
    EXPECT_EQ(stream_write("ab", 2, 1, h), -1);
    EXPECT_EQ(stream_seek(h, 0, 0), -1);
    EXPECT_EQ(stream_tell(h), -1);
    EXPECT_EQ(stream_size(h), -1);
    char line[8];
    EXPECT_EQ(stream_gets(line, 8, h), nullptr);  // not a file stream
    // The counts change places on the way down: read slot gets (m, n) = (1, 5).
    EXPECT_EQ(stream_read(nullptr, 5, 1, h), 5);
    EXPECT_EQ(stream_close(h), 0);
}

// ---- File streams ----

TEST(FileStream, OpenMissingFileGivesZero) {
    EXPECT_EQ(stream_open(temp_path("does_not_exist").c_str(), 0), 0);
}

TEST(FileStream, ReadWholeFileRightAfterOpen) {
    std::string path = make_file("whole", "hello, stream");
    int h = stream_open(path.c_str(), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(stream_size(h), 13);
    char buf[32] = {};
    EXPECT_EQ(stream_read(buf, 13, 1, h), 13);
    EXPECT_STREQ(buf, "hello, stream");
    EXPECT_EQ(stream_read(buf, 13, 1, h), 0);
    EXPECT_EQ(stream_close(h), 0);
}

TEST(FileStream, SizeKeepsPosition) {
    std::string path = make_file("size", "0123456789");
    int h = stream_open(path.c_str(), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(stream_seek(h, 4, 0), 0);
    EXPECT_EQ(stream_size(h), 10);
    EXPECT_EQ(stream_tell(h), 4);
    char c = 0;
    EXPECT_EQ(stream_read(&c, 1, 1, h), 1);
    EXPECT_EQ(c, '4');
    EXPECT_EQ(stream_seek(h, -2, 2), 0);
    EXPECT_EQ(stream_tell(h), 8);
    EXPECT_EQ(stream_seek(h, 1, 1), 0);
    EXPECT_EQ(stream_tell(h), 9);
    EXPECT_EQ(stream_close(h), 0);
}

TEST(FileStream, EofSlotJudgesByPosition) {
    std::string path = make_file("eof", "ab");
    FILE* f = fopen(path.c_str(), "rb");
    Stream* s = static_cast<Stream*>(malloc(sizeof(Stream)));
    s->ops = &file_stream_ops;
    s->impl = f;
    EXPECT_EQ(file_stream_ops.eof(s), 0);
    fseek(f, 1, SEEK_SET);
    EXPECT_EQ(file_stream_ops.eof(s), 0);
    EXPECT_EQ(ftell(f), 1);
    fseek(f, 2, SEEK_SET);
    EXPECT_EQ(file_stream_ops.eof(s), 1);  // no read has set the C library's flag
    EXPECT_EQ(file_stream_ops.close(s), 0);
}

struct ModeCase {
    int mode;
    const char* expect_after;  // file content after writing "xy" (null: writing fails)
};

TEST(FileStream, Modes) {
    const ModeCase cases[] = {
        {0, nullptr}, {7, nullptr}, {3, nullptr}, {-1, nullptr}, {1, "xy"}, {2, "abcxy"},
    };
    for (const ModeCase& c : cases) {
        std::string path = make_file("mode", "abc");
        int h = stream_open(path.c_str(), c.mode);
        ASSERT_GT(h, 0) << "mode " << c.mode;
        if (!c.expect_after) {
            char buf[8] = {};
            EXPECT_EQ(stream_read(buf, 8, 1, h), 3) << "mode " << c.mode;
            EXPECT_STREQ(buf, "abc");
            EXPECT_EQ(stream_write("xy", 2, 1, h), 0) << "mode " << c.mode;
        } else {
            EXPECT_EQ(stream_write("xy", 2, 1, h), 2) << "mode " << c.mode;
        }
        EXPECT_EQ(stream_close(h), 0);
        FILE* f = fopen(path.c_str(), "rb");
        char buf[16] = {};
        size_t got = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        EXPECT_EQ(std::string(buf, got), c.expect_after ? c.expect_after : "abc") << "mode " << c.mode;
    }
}

TEST(FileStream, WriteCountsItems) {
    std::string path = temp_path("items");
    int h = stream_open(path.c_str(), 1);
    ASSERT_GT(h, 0);
    // n items of m bytes: (buffer, n = 3, m = 2) writes three 2-byte items.
    EXPECT_EQ(stream_write("aabbcc", 3, 2, h), 3);
    EXPECT_EQ(stream_size(h), 6);
    EXPECT_EQ(stream_close(h), 0);
    h = stream_open(path.c_str(), 0);
    char buf[8];
    EXPECT_EQ(stream_read(buf, 2, 2, h), 2);
    EXPECT_EQ(stream_read(buf, 4, 1, h), 2);  // only two bytes were left
    EXPECT_EQ(stream_close(h), 0);
}

// A count of -1 (what stream_size gives for a bad handle) once reached fread as SIZE_MAX
// items and filled the buffer past its end with the whole file.
TEST(FileStream, NegativeCountsMoveNothing) {
    std::string path = make_file("negative", "0123456789");
    int reader = stream_open(path.c_str(), 0);
    int appender = stream_open(path.c_str(), 2);
    ASSERT_GT(reader, 0);
    ASSERT_GT(appender, 0);
    const int counts[][2] = {{-1, 1}, {1, -1}, {-4, -4}};
    for (const auto& c : counts) {
        char buf[32];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(stream_read(buf, c[0], c[1], reader), 0) << c[0] << "," << c[1];
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
        EXPECT_EQ(stream_write("ab", c[0], c[1], appender), 0) << c[0] << "," << c[1];
    }
    EXPECT_EQ(stream_tell(reader), 0);
    EXPECT_EQ(stream_close(appender), 0);
    EXPECT_EQ(stream_size(reader), 10);
    EXPECT_EQ(stream_close(reader), 0);
}

TEST(FileStream, Gets) {
    std::string path = make_file("gets", "one\ntwo");
    int h = stream_open(path.c_str(), 0);
    char line[16];
    EXPECT_STREQ(stream_gets(line, 16, h), "one\n");
    EXPECT_STREQ(stream_gets(line, 16, h), "two");
    EXPECT_EQ(stream_gets(line, 16, h), nullptr);
    EXPECT_EQ(stream_close(h), 0);
}
