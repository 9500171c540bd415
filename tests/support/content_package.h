// The built content package (build/run/data.bin) opened as the program opens it: through the
// zip driver with the package password. Shared by the content tests and the benchmarks;
// needs VT_BINARY_DIR and VT_PACKAGE_PASSWORD.
#pragma once
#include "io/package.h"
#include "io/stream.h"

#include <string>

namespace support {

inline const char* const CONTENT_PACKAGE_PATH = VT_BINARY_DIR "/run/data.bin";

// Opened once, on first use, and kept for the whole run.
inline Package* content_package() {
    static Package* package = nullptr;
    if (!package) {
        zip_driver_register();
        package = package_open(CONTENT_PACKAGE_PATH, 0);
        package_set_password(package, VT_PACKAGE_PASSWORD);
    }
    return package;
}

// The whole entry into out; false when it is missing or reads short.
inline bool read_content_entry(const char* name, std::string& out) {
    int handle = package_open_entry(content_package(), name, 0);
    if (handle <= 0) return false;
    int size = stream_size(handle);
    out.assign(size > 0 ? size : 0, '\0');
    int got = size > 0 ? stream_read(&out[0], size, 1, handle) : 0;
    stream_close(handle);
    return size >= 0 && got == size;
}

}  // namespace support
