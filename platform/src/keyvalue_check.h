// KWORCFileCheckKeyValue's answer with its reasons kept apart, for callers
// that must not take a file they could not read for a "no".
#pragma once

namespace platform_detail {

enum class KeyCheck {
    kEquals,      // the value equals the expected one, ignoring case
    kDiffers,     // it does not
    kAbsent,      // the key has no value in the file
    kNoFile,      // the file does not exist
    kUnreadable,  // the file exists but could not be read
};

// Arguments must not be NULL.
KeyCheck CheckKeyValue(const char* path, const char* key, const char* expected);

}  // namespace platform_detail
