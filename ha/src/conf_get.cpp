/*
 * Reads configuration values from key=value files. HAConfGetValueFromFile fetches one key from a
 * given file. HAConfGet turns a type and index into a key and tries the cache file first for
 * cached types. It then falls back to the main file, refills the cache from it, and copies the
 * value into the caller's buffer.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "conf_internal.h"
#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/util.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {

using platform::SharedFile;

constexpr char kSourceName[] = "conf";

// The custom serial number is also read into a fixed 31-byte field: it comes
// zero-padded, and, like every read, terminated.
constexpr int kSnCustomFieldSize = 31;

// For the custom serial number read into a 31-byte field, all 31 bytes are zeroed and at most 30
// copied, so a 12-byte value leaves bytes 12 to 30 zero. Any other read is cut to len - 1 by
// HASnprintf, and the cut is ignored.
void CopyValue(unsigned realType, const char* value, char* out, int len) {
    if (realType == HA_CONF_HA_SN_CUSTOM && len == kSnCustomFieldSize) {
        std::memset(out, 0, kSnCustomFieldSize);
        std::memcpy(out, value, std::min<size_t>(std::strlen(value), kSnCustomFieldSize - 1));
        return;
    }
    HASnprintf(out, static_cast<unsigned>(len), "%s", value);
}

}  // namespace

// Returns 1 with the value and 0 on every failure, bad arguments included; a value longer than out
// is a failure, though out then holds its cut start.
int HAConfGetValueFromFile(const char* szPath, const char* szKey, char out[kHAConfValueSize]) {
    if (szPath == nullptr || szKey == nullptr || out == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return 0;
    }
    platform::SzListPtr keys(KWORCSzListAlloc(kHAConfValueSize));
    platform::SzHashPtr pairs(KWORCSzHashAlloc(kHAConfValueSize));
    if (!keys || !pairs) {
        HA_LOG(LOG_ERR, "%s", std::strerror(ENOMEM));
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return 0;
    }
    if (KWORCSzListAppend(keys.Address(), szKey) < 0) {
        HA_LOG(LOG_ERR, "Failed to push key into list");
        return 0;
    }
    // A missing file or key is an ordinary answer here, not worth a line.
    if (KWORCFileGetKeys(szPath, keys.Get(), pairs.Address(), "=") != 1) return 0;
    const char* value = KWORCSzHashGetValue(pairs.Get(), szKey);
    if (value == nullptr) {
        HA_LOG(LOG_ERR, "Failed to get value from hash");
        return 0;
    }
    if (HASnprintf(out, kHAConfValueSize, "%s", value) < 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(ENOBUFS));
        return 0;
    }
    return 1;
}

int HAConfGet(int type, int index, char* out, int len) {
    if (out == nullptr || len <= 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    unsigned realType = 0;
    char key[kHAConfKeySize] = {};
    if (!ha::ConfKeyOf(type, index, realType, key)) return -1;
    char value[kHAConfValueSize] = {};
    const bool cached = ha::IsConfCachedType(realType);
    // Uncached types pass as kRefused, so the cache is neither read nor written for them.
    const SharedFile cache = cached ? ha::CheckConfCache() : SharedFile::kRefused;
    const bool fromCache = cache == SharedFile::kTrusted && HAConfGetValueFromFile(kHAConfCachePath, key, value) == 1;
    if (!fromCache) {
        if (HAConfGetValueFromFile(kHAConfPath, key, value) != 1) return -1;
        // A key missing from the cache falls through to the main file. Unless the cache is
        // refused, it is created when not already trusted and the key is written into it; these
        // failures are only logged.
        if (cache != SharedFile::kRefused) {
            const bool madeCache =
                cache == SharedFile::kTrusted || platform::MakeSharedFile(kHAConfCachePath) == SharedFile::kTrusted;
            if (!madeCache || KWORCFileSetKeyValue(kHAConfCachePath, key, value, nullptr) != 1) {
                HA_LOG(LOG_ERR, "Failed to set key");
            }
        }
    }
    CopyValue(realType, value, out, len);
    return 0;
}
