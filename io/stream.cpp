// Integer stream handles over files and package entries.
#include "io/stream.h"

#include <cstdlib>

// ---- Handle table state ------------------------------------------------------------------

// The first chunk is static and never freed; cursor is the chunk used last.
static StreamChunk first_chunk = {1, {}, nullptr, nullptr, 0};
static StreamChunk* cursor = &first_chunk;
static int last_handle = 0;

// ---- File stream kind --------------------------------------------------------------------

static FILE* file_of(Stream* s) { return static_cast<FILE*>(s->impl); }

static int file_close(Stream* s) {
    int result = fclose(file_of(s));
    free(s);
    return result;
}

// A negative count (a failed stream_size handed on, say) would become a huge size_t and let
// the C library run past the caller's buffer; it reads and writes nothing, like an entry.
static int file_read(void* buffer, int m, int n, Stream* s) {
    if (m < 0 || n < 0) return 0;
    return (int)fread(buffer, (size_t)m, (size_t)n, file_of(s));
}

static int file_write(const void* buffer, int m, int n, Stream* s) {
    if (m < 0 || n < 0) return 0;
    return (int)fwrite(buffer, (size_t)m, (size_t)n, file_of(s));
}

static int file_seek(Stream* s, int offset, int origin) { return fseek(file_of(s), offset, origin); }

static int file_tell(Stream* s) { return (int)ftell(file_of(s)); }

// End and size are judged by position: remember p, seek to the end for e, seek back to p.
static long file_end(FILE* f, long* position) {
    long p = ftell(f);
    fseek(f, 0, SEEK_END);
    long e = ftell(f);
    fseek(f, p, SEEK_SET);
    *position = p;
    return e;
}

static int file_eof(Stream* s) {
    long p;
    long e = file_end(file_of(s), &p);
    return p == e ? 1 : 0;
}

static int file_size(Stream* s) {
    long p;
    return (int)file_end(file_of(s), &p);
}

const StreamOps file_stream_ops = {
    file_close, file_read, file_write, file_seek, file_tell, file_eof, file_size,
};

// Mode 0 read, 1 write with truncation, 2 append; all binary.
static const char* const stream_modes[3] = {"rb", "wb", "ab"};

// ---- Internal helpers --------------------------------------------------------------------

// Finds the chunk that covers handle, starting at cursor; null when none does.
static StreamChunk* stream_find_chunk(int handle) {
    StreamChunk* c = cursor;
    if (handle < c->base) {
        while (c && handle < c->base) c = c->prev;
    } else if (handle >= c->base + STREAM_CHUNK_SLOTS) {
        while (c && handle >= c->base + STREAM_CHUNK_SLOTS) c = c->next;
    }
    if (c && c->base <= handle && handle < c->base + STREAM_CHUNK_SLOTS) {
        cursor = c;
        return c;
    }
    return nullptr;
}

static Stream* stream_lookup(int handle) {
    StreamChunk* c = stream_find_chunk(handle);
    return c ? c->slots[handle - c->base] : nullptr;
}

// ---- Public functions --------------------------------------------------------------------

// 0 when the table cannot grow; the stream then stays the caller's to free.
int stream_register(Stream* stream) {
    StreamChunk* c = cursor;
    while (c->next) c = c->next;
    const int handle = last_handle + 1;
    // Only the first chunk can be empty here: every other chunk is freed when it empties.
    if (c->count == 0) c->base = handle;
    int i = handle - c->base;
    if (i > STREAM_CHUNK_SLOTS - 1) {
        StreamChunk* fresh = static_cast<StreamChunk*>(calloc(1, sizeof(StreamChunk)));
        if (!fresh) return 0;
        fresh->base = handle;
        fresh->prev = c;
        c->next = fresh;
        c = fresh;
        i = 0;
    }
    c->slots[i] = stream;
    c->count += 1;
    cursor = c;
    last_handle = handle;
    return handle;
}

int stream_open(const char* path, int mode) {
    // Modes above 3 are taken as 0; modes 3 and below 0 have no table entry and read as well.
    if (mode < 0 || mode > 2) mode = 0;
    FILE* f = fopen(path, stream_modes[mode]);
    if (!f) return 0;
    Stream* s = static_cast<Stream*>(malloc(sizeof(Stream)));
    if (!s) {
        fclose(f);
        return 0;
    }
    s->ops = &file_stream_ops;
    s->impl = f;
    const int handle = stream_register(s);
    if (handle == 0) {
        fclose(f);
        free(s);
    }
    return handle;
}

int stream_close(int handle) {
    StreamChunk* c = stream_find_chunk(handle);
    if (!c) return -1;
    Stream* s = c->slots[handle - c->base];
    if (!s) return -1;
    int result = s->ops->close(s);
    c->slots[handle - c->base] = nullptr;
    c->count -= 1;
    if (c->count == 0 && c->prev) {
        cursor = c->prev;
        c->prev->next = c->next;
        if (c->next) c->next->prev = c->prev;
        free(c);
    }
    return result;
}

int stream_read(void* buffer, int n, int m, int handle) {
    Stream* s = stream_lookup(handle);
    if (!s || !s->ops->read) return -1;
    return s->ops->read(buffer, m, n, s);
}

int stream_write(const void* buffer, int n, int m, int handle) {
    Stream* s = stream_lookup(handle);
    if (!s || !s->ops->write) return -1;
    return s->ops->write(buffer, m, n, s);
}

int stream_seek(int handle, int offset, int origin) {
    Stream* s = stream_lookup(handle);
    if (!s || !s->ops->seek) return -1;
    return s->ops->seek(s, offset, origin);
}

int stream_tell(int handle) {
    Stream* s = stream_lookup(handle);
    if (!s || !s->ops->tell) return -1;
    return s->ops->tell(s);
}

int stream_size(int handle) {
    Stream* s = stream_lookup(handle);
    if (!s || !s->ops->size) return -1;
    return s->ops->size(s);
}

// File streams only; any other handle gives null.
char* stream_gets(char* buffer, int capacity, int handle) {
    Stream* s = stream_lookup(handle);
    if (!s || s->ops != &file_stream_ops) return nullptr;
    return fgets(buffer, capacity, file_of(s));
}
