// Integer stream handles over files and package entries.
#pragma once
#include <cstdint>
#include <cstdio>

struct Stream;

// Slot order is part of the contract: close, read, write, seek, tell, eof, size.
struct StreamOps {
    int (*close)(Stream* s);
    int (*read)(void* buffer, int m, int n, Stream* s);
    int (*write)(const void* buffer, int m, int n, Stream* s);
    int (*seek)(Stream* s, int offset, int origin);
    int (*tell)(Stream* s);
    int (*eof)(Stream* s);
    int (*size)(Stream* s);
};

struct Stream {
    const StreamOps* ops;
    void* impl;  // FILE* for a file stream, the entry's own archive state for a package entry
};

enum { STREAM_CHUNK_SLOTS = 10 };

struct StreamChunk {
    int base;
    Stream* slots[STREAM_CHUNK_SLOTS];
    StreamChunk* next;
    StreamChunk* prev;
    uint8_t count;
};

extern const StreamOps file_stream_ops;

int stream_register(Stream* stream);
int stream_open(const char* path, int mode);
int stream_close(int handle);
int stream_read(void* buffer, int n, int m, int handle);
int stream_write(const void* buffer, int n, int m, int handle);
int stream_seek(int handle, int offset, int origin);
int stream_tell(int handle);
int stream_size(int handle);
char* stream_gets(char* buffer, int capacity, int handle);
