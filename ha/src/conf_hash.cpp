/*
 * Stages settings in a caller's hash and writes the hash to the main configuration file. A commit
 * then removes the cache, so later reads fall back to the main file and refill it.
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

// Refuses a null hash, an unknown type, a null value or a value that is not a single line before
// building the key.
int HAConfHashSet(KWORSZHASH** hash, unsigned realType, const char* szValue, int index) {
    if (hash == nullptr || *hash == nullptr || realType > kHAConfLastRealType || szValue == nullptr ||
        !ha::IsOneLineValue(szValue)) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    // A family has twelve keys; a key beyond them would be written all the same.
    if (realType >= kHAConfFirstFamily && (index < 0 || index >= kHAConfFamilySize)) {
        HA_LOG(LOG_ERR, "Invalid index: %d", index);
        return -1;
    }
    char key[kHAConfKeySize] = {};
    if (HAConfGetKeyName(realType, static_cast<unsigned>(index), key) != 1) return -1;
    if (KWORCSzHashSetValue(hash, key, szValue) < 0) {
        HA_LOG(LOG_ERR, "Failed to set hash, key: %s, value: %s", key, szValue);
        return -1;
    }
    return 0;
}

int HAConfHashCommit(KWORSZHASH* hash) {
    if (hash == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    if (KWORCFileSetKeys(kHAConfPath, hash, nullptr, kHAConfLineFormat) <= 0) {
        HA_LOG(LOG_ERR, "Failed to set keys to ha.conf");
        return -1;
    }
    // Its result is not checked: once the file is written, the commit returns 0.
    ha::DropConfCache();
    return 0;
}
