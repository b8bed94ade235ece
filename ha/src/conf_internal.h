// What the configuration's sources share: the cache "/tmp/.ha.conf" and the
// values a line of the configuration can hold.
#pragma once

#include <cstring>

#include "private_file.h"

namespace ha {

// Whether the cache may be read and written.
PrivateFile CheckConfCache();

// Removes the cache, so that every key is read from the configuration again.
// False (with a WARN line) when it is there and cannot be removed.
bool DropConfCache();

// A value with a line break would end its line and start one of the
// caller's choosing.
inline bool IsOneLineValue(const char* value) {
    return std::strpbrk(value, "\r\n") == nullptr;
}

}  // namespace ha
