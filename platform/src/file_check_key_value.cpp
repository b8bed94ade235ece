/*
 * Compares a key's value in a key-value file with an expected text, case ignored, and sorts the
 * outcome into a KeyCheck case. The exported wrapper turns that case into 1, 0 or the caller's own
 * answer for an absent key.
 */
#include <strings.h>

#include <cerrno>

#include "keyvalue_check.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_check_key_value";

constexpr int kValueBytes = 512;
}  // namespace

namespace platform_detail {

KeyCheck CheckKeyValue(const char* path, const char* key, const char* expected) {
    char value[kValueBytes] = {};
    // With flags 0 the scan stops at the first line that holds the key.
    const int found = KWORCFileGetKeyValue(path, key, value, sizeof value, 0);
    if (found < 0) {
        // errno is saved before logging, since logging may change it; an open failure with ENOENT
        // means the file is missing.
        const int savedErrno = errno;
        const int code = KWORCErrGet();
        KWOR_SYSLOG(LOG_DEBUG, "KWORCFileGetKeyValue(%s) failed [0x%04X %s:%d]", key, code, KWORCErrFileGet(),
                    KWORCErrLineGet());
        if (code == ERR_OPEN_FAILED && savedErrno == ENOENT) return KeyCheck::kNoFile;
        // A value too long for the buffer was read all the same: it is not the expected one.
        return code == ERR_BUFFER_TOO_SMALL ? KeyCheck::kDiffers : KeyCheck::kUnreadable;
    }
    if (found == 0) return KeyCheck::kAbsent;
    return strcasecmp(value, expected) == 0 ? KeyCheck::kEquals : KeyCheck::kDiffers;
}

}  // namespace platform_detail

int KWORCFileCheckKeyValue(const char* szPath, const char* szKey, const char* szExpected, int nAbsent) {
    if (szPath == nullptr || szKey == nullptr || szExpected == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return 0;
    }
    switch (platform_detail::CheckKeyValue(szPath, szKey, szExpected)) {
        case platform_detail::KeyCheck::kEquals: return 1;
        case platform_detail::KeyCheck::kAbsent: return nAbsent;
        default: return 0;
    }
}
