// Read-only packages of named entries, opened through a registry of drivers; the zip driver
// turns each opened entry into an ordinary stream handle.
#pragma once
#include "core/shared_ref.h"
#include "io/stream.h"

struct Package;

// Slot order is part of the contract: open, close, open_entry.
struct PackageOps {
    Package* (*open)(const char* path, int mode);
    void (*close)(Package* package);
    int (*open_entry)(Package* package, const char* name, int mode);
};

struct PackageDriver {
    const char* name;
    const PackageOps* ops;
};

struct Package {
    const PackageOps* ops;
    char* path;      // owned copy
    char* password;  // owned copy, null while none is set
};

enum { PACKAGE_DRIVER_MAX = 10 };

extern PackageDriver zip_driver;
extern const StreamOps package_entry_ops;

int package_driver_register(PackageDriver* driver);
int zip_driver_register();
Package* package_open(const char* path, int mode);
void package_close(Package* package);
int package_open_entry(Package* package, const char* name, int mode);
void package_set_password(Package* package, const char* password);
SharedRef* package_share(Package* package);
