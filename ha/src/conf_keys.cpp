/*
 * Maps conf types to key names and to fields of the HAConfInfo record. A real type is either a
 * single key or a family of kHAConfFamilySize indexed keys. kFieldOffsets places each type's field
 * in the record, and ConfField adds index times the type's width to reach one element. Virtual
 * types beyond the real ones resolve through kHAConfVirtualTypes to one of two real types, chosen
 * by whether this host's original hostname equals the configured host0. ConfKeyOf chains the type
 * mapping and the key naming for the setters.
 */
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "conf_internal.h"
#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/util.h"

namespace {

constexpr char kSourceName[] = "conf";

// Where each real type's field (a family's first element) lies in the record.
constexpr size_t kFieldOffsets[] = {
    offsetof(HAConfInfo, drbd_if),         offsetof(HAConfInfo, drbd_if_origin),
    offsetof(HAConfInfo, drbd_ip0),        offsetof(HAConfInfo, drbd_ip1),
    offsetof(HAConfInfo, drbd_netmask),    offsetof(HAConfInfo, drbd_bond_mode_origin),
    offsetof(HAConfInfo, drbd_mtu_origin), offsetof(HAConfInfo, host0),
    offsetof(HAConfInfo, host1),           offsetof(HAConfInfo, ip0),
    offsetof(HAConfInfo, ip1),             offsetof(HAConfInfo, ping_serv_ip),
    offsetof(HAConfInfo, corosync_key),    offsetof(HAConfInfo, ha_sn),
    offsetof(HAConfInfo, ha_sn_custom),    offsetof(HAConfInfo, ha_model),
    offsetof(HAConfInfo, ha_unique),       offsetof(HAConfInfo, ha_hostname),
    offsetof(HAConfInfo, ha_if_main),      offsetof(HAConfInfo, ha_gateway),
    offsetof(HAConfInfo, begin_time),      offsetof(HAConfInfo, is_hybrid),
    offsetof(HAConfInfo, model_group),     offsetof(HAConfInfo, model0),
    offsetof(HAConfInfo, model1),          offsetof(HAConfInfo, maxdisks0),
    offsetof(HAConfInfo, maxdisks1),       offsetof(HAConfInfo, sn0),
    offsetof(HAConfInfo, sn1),             offsetof(HAConfInfo, lan_num),
    offsetof(HAConfInfo, ha_if),           offsetof(HAConfInfo, ha_ip),
    offsetof(HAConfInfo, ha_netmask),      offsetof(HAConfInfo, ha_if_enabled),
    offsetof(HAConfInfo, ha_bond_if),      offsetof(HAConfInfo, ha_bond_ip),
    offsetof(HAConfInfo, ha_bond_netmask), offsetof(HAConfInfo, ha_bond_if_enabled),
    offsetof(HAConfInfo, ha_mac_),         offsetof(HAConfInfo, mac0_),
    offsetof(HAConfInfo, mac1_),
};
static_assert(std::size(kFieldOffsets) == std::size(HA_CONF_KEYS));

// The widths of the table are the record's: fields follow one another
// without padding, and the last one ends the record.
constexpr bool FieldsMatchWidths() {
    struct Span {
        size_t offset, size;
    };
    // Sorting by offset lets one walk check that each field starts where the previous one ended.
    // For example, a single field of width 16 at offset 0 must be followed at 16, and a family of
    // width 16 then takes kHAConfFamilySize times 16 bytes.
    Span spans[std::size(HA_CONF_KEYS)] = {};
    for (size_t type = 0; type < std::size(HA_CONF_KEYS); ++type) {
        const size_t count = type >= kHAConfFirstFamily ? kHAConfFamilySize : 1;
        spans[type] = {kFieldOffsets[type], count * static_cast<size_t>(HA_CONF_KEYS[type].width)};
    }
    std::sort(std::begin(spans), std::end(spans), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    size_t end = 0;
    for (const Span& span : spans) {
        if (span.offset != end) return false;
        end += span.size;
    }
    return end == sizeof(HAConfInfo);
}
// The build fails if a field is added to the record or to the key table without the other, or if a
// width differs from the field's size.
static_assert(FieldsMatchWidths());

}  // namespace

namespace ha {

// Example: a family whose field starts at offset 400 with width 20 puts index 3 at byte 460.
// realType and index are not checked here, so callers keep them in range.
char* ConfField(HAConfInfo& record, unsigned realType, unsigned index) {
    return reinterpret_cast<char*>(&record) + kFieldOffsets[realType] +
           static_cast<size_t>(index) * static_cast<size_t>(ConfFieldWidth(realType));
}

// Goes through the non-const overload, but the pointer returned is const again, so the record is
// not written.
const char* ConfField(const HAConfInfo& record, unsigned realType, unsigned index) {
    return ConfField(const_cast<HAConfInfo&>(record), realType, index);
}

bool ConfKeyOf(int type, int index, unsigned& realType, char (&key)[kHAConfKeySize]) {
    // Each step logs its own failure, so callers only need to return.
    if (HAConfMapType(static_cast<unsigned>(type), &realType) != 1) {
        HA_LOG(LOG_ERR, "Failed to map conf type %d to real conf type", type);
        return false;
    }
    if (HAConfGetKeyName(realType, static_cast<unsigned>(index), key) != 1) {
        HA_LOG(LOG_ERR, "Failed to get the key of conf type %d, idx %d", static_cast<int>(realType), index);
        return false;
    }
    return true;
}

bool IsConfCachedType(unsigned realType) {
    // Only types listed in kHAConfCachedTypes are mirrored into the cache by HAConfSet.
    return std::find(std::begin(kHAConfCachedTypes), std::end(kHAConfCachedTypes), static_cast<int>(realType)) !=
           std::end(kHAConfCachedTypes);
}

}  // namespace ha

int HAConfTypeOfNodeType(int nodeType) {
    switch (nodeType) {
        case 1: return HA_CONF_LOCAL_HOST;
        case 2: return HA_CONF_REMOTE_HOST;
        case 3: return HA_CONF_HOST0;
        case 4: return HA_CONF_HOST1;
        default: return HA_CONF_INVALID;
    }
}

int HAConfGetKeyName(unsigned realType, unsigned index, char out[kHAConfKeySize]) {
    // A single type ignores index, so any index is accepted for it; a family type needs an index
    // below kHAConfFamilySize.
    if (out == nullptr || realType > kHAConfLastRealType ||
        (realType >= kHAConfFirstFamily && index >= static_cast<unsigned>(kHAConfFamilySize))) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return 0;
    }
    const char* name = HA_CONF_KEYS[realType].name;
    // A family key is its name followed by the decimal index: name N with index 3 gives "N3". A
    // single key is the name alone. Returns 1, or 0 on bad arguments or failed formatting.
    const int written = realType < kHAConfFirstFamily ? HASnprintf(out, kHAConfKeySize, "%s", name)
                                                      : HASnprintf(out, kHAConfKeySize, "%s%u", name, index);
    return written >= 0 ? 1 : 0;
}

int HAConfMapType(unsigned type, unsigned* out) {
    if (out == nullptr || type > kHAConfLastVirtualType) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return 0;
    }
    // Real types stand for themselves; only types above kHAConfLastRealType cost a configuration
    // read and a hostname lookup.
    if (type <= kHAConfLastRealType) {
        *out = type;
        return 1;
    }
    const int direction = HAConfGetHostDirection();
    if (direction < 0) {
        HA_LOG(LOG_ERR, "Failed to get host direction");
        HA_LOG(LOG_ERR, "Failed to map virtual conf type %d to real conf type", static_cast<int>(type));
        return 0;
    }
    // A virtual type with no row returns 0 without a log line.
    for (const HAConfVirtualType& row : kHAConfVirtualTypes) {
        if (static_cast<unsigned>(row.type) == type) {
            *out = static_cast<unsigned>(direction == 0 ? row.direction0 : row.direction1);
            return 1;
        }
    }
    return 0;
}

int HAConfGetHostDirection() {
    ha::PriorityBoost boost;
    char host0[kHAHostnameSize] = {};
    if (HAConfGet(HA_CONF_HOST0, 0, host0, sizeof host0) != 0) {
        HA_LOG(LOG_ERR, "Failed to get conf %s", "host0");
        return -1;
    }
    char name[kHAHostnameSize] = {};
    if (HAGetOriginalHostname(name) <= 0) {
        HA_LOG(LOG_ERR, "Failed to get host name");
        return -1;
    }
    // Any mismatch gives 1, so a node whose name matches neither configured host is treated as
    // host1.
    return std::strcmp(host0, name) == 0 ? 0 : 1;
}
