/*
 * Writes a whole HAConfInfo back to the configuration. Every field except the cluster's key is
 * first checked and put into one hash, keyed as HAConfGetKeyName names it. Only when all fields
 * are in does KWORCFileSetKeys write them, and then the cache is dropped so that cached keys are
 * read again.
 */
#include <cerrno>
#include <cstring>

#include "conf_internal.h"
#include "ha/conf.h"
#include "ha/ha.h"
#include "platform/keyvalue.h"

namespace {

constexpr char kSourceName[] = "conf";

// Puts one field into the hash; false when the field cannot be written as a
// line or the hash refuses it.
bool PutField(platform::SzHashPtr& hash, const HAConfInfo& record, unsigned realType, unsigned index) {
    const char* field = ha::ConfField(record, realType, index);
    // A field that fills its whole width without a NUL would be read on into the next field, so it
    // is refused like a value with a line break.
    if (std::memchr(field, '\0', static_cast<size_t>(ha::ConfFieldWidth(realType))) == nullptr ||
        !ha::IsOneLineValue(field)) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return false;
    }
    char key[kHAConfKeySize] = {};
    if (HAConfGetKeyName(realType, index, key) != 1) return false;
    if (KWORCSzHashSetValue(hash.Address(), key, field) < 0) {
        HA_LOG(LOG_ERR, "Failed to set hash, key: %s, value: %s", key, field);
        return false;
    }
    return true;
}

bool PutRecord(platform::SzHashPtr& hash, const HAConfInfo& record) {
    for (unsigned type = 0; type < kHAConfFirstFamily; ++type) {
        // The cluster's key is never written back from a record.
        if (type != HA_CONF_COROSYNC_KEY && !PutField(hash, record, type, 0)) return false;
    }
    for (unsigned type = kHAConfFirstFamily; type <= kHAConfLastRealType; ++type) {
        for (unsigned index = 0; index < kHAConfFamilySize; ++index) {
            // The first bad field stops the walk; since the file is written only after the hash is
            // complete, it then stays as it was.
            if (!PutField(hash, record, type, index)) return false;
        }
    }
    return true;
}

}  // namespace

int HAConfSaveAll(const HAConfInfo* record) {
    if (record == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    platform::SzHashPtr hash(KWORCSzHashAlloc(kHAConfValueSize));
    if (!hash) {
        HA_LOG(LOG_ERR, "Failed to alloc");
        return -1;
    }
    if (!PutRecord(hash, *record)) return -1;
    if (KWORCFileSetKeys(kHAConfPath, hash.Get(), nullptr, kHAConfLineFormat) <= 0) {
        HA_LOG(LOG_ERR, "Failed to set keys to ha.conf");
        return -1;
    }
    ha::DropConfCache();
    return 0;
}
