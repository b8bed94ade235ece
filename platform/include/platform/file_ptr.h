// Owners of the C library's stream and directory handles.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>

#include "platform/proc.h"

namespace platform_detail {

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DirCloser {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// A command pipe of KWORCProcPopen(V): closed and its child reaped.
struct PipeCloser {
    void operator()(FILE* pipe) const noexcept { KWORCProcPclose(pipe); }
};
using PipePtr = std::unique_ptr<FILE, PipeCloser>;

// A stream on `path` opened with `mode` and close-on-exec, so that children
// started while it is open do not inherit it.
inline FilePtr OpenFile(const char* path, const char* mode) {
    char withCloexec[8] = {};
    std::snprintf(withCloexec, sizeof withCloexec, "%se", mode);
    return FilePtr(std::fopen(path, withCloexec));
}

}  // namespace platform_detail
