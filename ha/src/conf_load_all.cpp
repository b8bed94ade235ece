/*
 * Fills an HAConfInfo from the configuration file key by key: every single type at index 0, then
 * every element of every family. Each key found is copied into its field with the field's width as
 * the limit. Keys that are missing or unreadable leave their field as the caller passed it.
 */
#include <cerrno>
#include <cstring>

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/util.h"
#include "platform/keyvalue.h"

namespace {

constexpr char kSourceName[] = "conf";

// Reads one key into its field; true when a value was copied. A missing
// family key is worth an ERROR line, a missing single key only DEBUG.
bool LoadField(HAConfInfo& record, unsigned realType, unsigned index) {
    char key[kHAConfKeySize] = {};
    if (HAConfGetKeyName(realType, index, key) != 1) return false;
    char value[kHAConfValueSize] = {};
    const int result = KWORCFileGetKeyValue(kHAConfPath, key, value, sizeof value, 0);
    // Negative means the read failed, zero that the key is absent, and positive that value holds
    // the key's value.
    if (result < 0) {
        HA_LOG(LOG_ERR, "Failed to get key:%s", key);
        return false;
    }
    if (result == 0) {
        if (realType >= kHAConfFirstFamily) {
            HA_LOG(LOG_ERR, "There is no key:%s", key);
        } else {
            HA_LOG(LOG_DEBUG, "There is no key:%s", key);
        }
        return false;
    }
    HASnprintf(ha::ConfField(record, realType, index), static_cast<unsigned>(ha::ConfFieldWidth(realType)), "%s",
               value);
    return true;
}

}  // namespace

int HAConfLoadAll(HAConfInfo* record) {
    if (record == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    bool loaded = false;
    for (unsigned type = 0; type < kHAConfFirstFamily; ++type) loaded |= LoadField(*record, type, 0);
    for (unsigned type = kHAConfFirstFamily; type <= kHAConfLastRealType; ++type) {
        for (unsigned index = 0; index < kHAConfFamilySize; ++index) loaded |= LoadField(*record, type, index);
    }
    // Succeeds when at least one key was copied, so a file with a single readable key still
    // returns 0.
    return loaded ? 0 : -1;
}
