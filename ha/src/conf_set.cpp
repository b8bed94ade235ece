/*
 * Writes one key to the configuration and, for cached types, to the cache as well, so that a later
 * read from the cache does not return the old value.
 */
#include <cerrno>
#include <cstring>

#include "conf_internal.h"
#include "ha/conf.h"
#include "ha/ha.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "conf";
}  // namespace

int HAConfSet(int type, int index, const char* szValue) {
    if (szValue == nullptr || !ha::IsOneLineValue(szValue)) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    unsigned realType = 0;
    char key[kHAConfKeySize] = {};
    if (!ha::ConfKeyOf(type, index, realType, key)) return -1;
    // row is the key's base name without a family index, used only in the log lines.
    const char* row = HA_CONF_KEYS[realType].name;
    if (KWORCFileSetKeyValue(kHAConfPath, key, szValue, kHAConfLineFormat) != 1) {
        HA_LOG(LOG_ERR, "Failed to set key: %s", row);
        return -1;
    }
    if (!ha::IsConfCachedType(realType)) return 0;
    // The configuration already holds the new value: a cache that cannot
    // take it must go, or it would keep answering the old one.
    switch (ha::CheckConfCache()) {
        // A cache refused by CheckConfCache is neither written nor removed here, and the call
        // still succeeds.
        case platform::SharedFile::kRefused: return 0;
        case platform::SharedFile::kMissing:
            if (platform::MakeSharedFile(kHAConfCachePath) == platform::SharedFile::kTrusted) break;
            return 0;
        case platform::SharedFile::kTrusted: break;
    }
    if (KWORCFileSetKeyValue(kHAConfCachePath, key, szValue, kHAConfLineFormat) == 1) return 0;
    HA_LOG(LOG_ERR, "Failed to set key: %s", row);
    // Removing the stale cache is enough for success; -1 only when it stays with the old value.
    return ha::DropConfCache() ? 0 : -1;
}
