// What the configuration's sources share: the cache "/tmp/.ha.conf" and the
// values a line of the configuration can hold.
#pragma once

#include <cstring>

#include "ha/conf.h"
#include "platform/shared_path.h"

namespace ha {

// Whether the cache may be read and written: only a file of root's or ours
// is, since anyone may have put one at its path first.
platform::SharedFile CheckConfCache();

// Removes the cache, so that every key is read from the configuration again.
// False (with a WARN line) when it is there and cannot be removed.
bool DropConfCache();

// The real type and key name a conf type and index stand for; false (both
// steps' failures logged) when there are none.
bool ConfKeyOf(int type, int index, unsigned& realType, char (&key)[kHAConfKeySize]);

// A value with a line break would end its line and start one of the
// caller's choosing.
inline bool IsOneLineValue(const char* value) {
    return std::strpbrk(value, "\r\n") == nullptr;
}

}  // namespace ha
