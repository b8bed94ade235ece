/*
 * Lists the enabled HA interfaces with their name, address and netmask. For each index the plain
 * interface is checked before the bond, so entries come as plain 0, bond 0, plain 1, bond 1 and so
 * on, with disabled ones skipped. The enabled flag alone decides whether an interface is listed;
 * the other keys only fill its entry.
 */
#include <cerrno>
#include <cstring>

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/status.h"

namespace {

constexpr char kSourceName[] = "ha";
constexpr char kEnabled[] = "true";

// The keys of one kind of interface: plain or bond.
struct IfKeys {
    bool bond;
    int enabled, name, address, netmask;
};
constexpr IfKeys kPlainKeys{false, HA_CONF_HA_IF_ENABLED, HA_CONF_HA_IF, HA_CONF_HA_IP, HA_CONF_HA_NETMASK};
constexpr IfKeys kBondKeys{true, HA_CONF_HA_BOND_IF_ENABLED, HA_CONF_HA_BOND_IF, HA_CONF_HA_BOND_IP,
                           HA_CONF_HA_BOND_NETMASK};

// Only "true" counts. A flag that cannot be read counts as disabled, with a log line naming the
// kind and index.
bool IsEnabled(const IfKeys& keys, int index) {
    char flag[kHAConfValueSize] = {};
    if (HAConfGet(keys.enabled, index, flag, sizeof flag) != 0) {
        if (keys.bond) {
            HA_LOG(LOG_ERR, "Failed to get bond if from conf. %d.", index);
        } else {
            HA_LOG(LOG_ERR, "Failed to get if from conf. %d.", index);
        }
        return false;
    }
    return std::strcmp(flag, kEnabled) == 0;
}

// Fills a zeroed record; a field whose key cannot be read stays empty.
void FillRecord(const IfKeys& keys, int index, HAIfInfo& record) {
    // Each read failure is logged and the fill goes on, so one bad key leaves only its own field
    // empty.
    if (HAConfGet(keys.name, index, record.szIfName, sizeof record.szIfName) != 0) {
        HA_LOG(LOG_ERR, "Failed to get if from conf. %d.", index);
    }
    if (HAConfGet(keys.address, index, record.szAddress, sizeof record.szAddress) != 0) {
        HA_LOG(LOG_ERR, "Failed to get ip from conf. %d.", index);
    }
    if (HAConfGet(keys.netmask, index, record.szNetmask, sizeof record.szNetmask) != 0) {
        HA_LOG(LOG_ERR, "Failed to get if from conf. %d.", index);
    }
}

}  // namespace

int HAGetEnabledIfList(HAIfInfo* list, int count) {
    ha::PriorityBoost boost;
    // The caller's array must have exactly kHAIfListSize entries.
    if (list == nullptr || count != kHAIfListSize) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    std::memset(list, 0, sizeof(HAIfInfo) * kHAIfListSize);
    // Twelve plain interfaces and twelve bonds may be enabled; the list holds twelve.
    int enabled = 0;
    for (int index = 0; index < kHAConfFamilySize; ++index) {
        for (const IfKeys* keys : {&kPlainKeys, &kBondKeys}) {
            if (!IsEnabled(*keys, index)) continue;
            // Interfaces past the end of the list are still counted but not filled, so the warning
            // can say how many were left out.
            if (enabled < kHAIfListSize) FillRecord(*keys, index, list[enabled]);
            ++enabled;
        }
    }
    if (enabled > kHAIfListSize) {
        HA_LOG(LOG_WARNING, "%d enabled interfaces left out of the list of %d", enabled - kHAIfListSize,
               kHAIfListSize);
        // Example: 14 enabled interfaces fill the twelve slots, log 2 left out and return twelve.
        return kHAIfListSize;
    }
    return enabled;
}
