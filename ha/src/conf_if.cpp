/*
 * Reads and writes the configuration entries of a high-availability interface, and finds a MAC
 * address for an index. HAParseIfName turns the interface name into a kind and an index. TypeOf
 * then picks, through kIfConfFields, the plain or the bond conf type of the wanted field, and
 * HAConfGet or HAConfSet works on that type and index. Reading or setting an address needs HA
 * running, and setting one ends with HACrmRestartIP. The MAC comes from the configuration when HA
 * runs and its key is readable; otherwise it comes from the kernel for "ovs_eth<index>".
 */
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>

#include "ha/conf.h"
#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/util.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "conf";
constexpr char kEnabledValue[] = "true";
constexpr char kDisabledValue[] = "false";

// The conf types of an interface's settings, by field, for a plain
// interface and for a bond.
struct IfConfField {
    int plain;
    int bond;
};
// Rows are indexed by the kField constants below, so their order must match those values; a new
// field needs both a row and a constant.
constexpr IfConfField kIfConfFields[] = {
    {HA_CONF_HA_IF, HA_CONF_HA_BOND_IF},                  // 0 interface name
    {HA_CONF_HA_IP, HA_CONF_HA_BOND_IP},                  // 1 address
    {HA_CONF_HA_NETMASK, HA_CONF_HA_BOND_NETMASK},        // 2 netmask
    {HA_CONF_HA_IF_ENABLED, HA_CONF_HA_BOND_IF_ENABLED},  // 3 enabled flag
};
enum : unsigned { kFieldName = 0, kFieldAddress = 1, kFieldNetmask = 2, kFieldEnabled = 3 };

// Both bond kinds read the bond column; every other kind reads the plain one.
bool IsBond(const HAIfId& id) {
    return id.kind == HA_IF_BOND || id.kind == HA_IF_OVS_BOND;
}

// Example: kFieldNetmask gives HA_CONF_HA_BOND_NETMASK for a bond and HA_CONF_HA_NETMASK
// otherwise. field must be below the table's size, and only HAConfGetIfConf checks a caller's
// field.
int TypeOf(unsigned field, const HAIfId& id) {
    return IsBond(id) ? kIfConfFields[field].bond : kIfConfFields[field].plain;
}

void LogInvalid() {
    HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
}

// The hardware address of the interface, as six lower-case pairs. 0, or -1.
int ReadHardwareAddress(unsigned index, char* out, int len) {
    ifreq request{};
    if (HASnprintf(request.ifr_name, sizeof request.ifr_name, "ovs_eth%u", index) < 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(ENAMETOOLONG));
        return -1;
    }
    // Any datagram socket serves as the handle for SIOCGIFHWADDR; it carries no traffic.
    const platform_detail::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    if (ioctl(sock.get(), SIOCGIFHWADDR, &request) != 0) {
        HA_LOG(LOG_ERR, "Failed to get original mac: %s. %s", request.ifr_name, std::strerror(errno));
        return -1;
    }
    // sa_data starts with the six address bytes, read as unsigned so that values above 0x7f print
    // as two digits. The text is 17 characters, so out needs at least 18 bytes.
    const auto* mac = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    if (HASnprintf(out, static_cast<unsigned>(len), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                   mac[4], mac[5]) < 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int HAConfGetIfConf(unsigned field, const char* szIfName, char* out, int len) {
    if (out == nullptr || len <= 0 || szIfName == nullptr || field >= std::size(kIfConfFields)) {
        LogInvalid();
        return -1;
    }
    HAIfId id{};
    if (HAParseIfName(szIfName, &id) != 0) return -1;
    return HAConfGet(TypeOf(field, id), id.index, out, len);
}

int HAConfGetIfAddr(const char* szIfName, char* ip, int ipLen, char* netmask, int netmaskLen, int* enabled) {
    const ha::PriorityBoost boost;
    if (szIfName == nullptr || ip == nullptr || netmask == nullptr || enabled == nullptr || ipLen <= 0 ||
        netmaskLen <= 0) {
        LogInvalid();
        return -1;
    }
    if (HAIsRunning() != 1) return -1;
    HAIfId id{};
    if (HAParseIfName(szIfName, &id) != 0) {
        HA_LOG(LOG_ERR, "Failed to parse interface %s", szIfName);
        return -1;
    }
    std::memset(ip, 0, static_cast<size_t>(ipLen));
    if (HAConfGet(TypeOf(kFieldAddress, id), id.index, ip, ipLen) != 0) {
        HA_LOG(LOG_ERR, "Failed to get ip from conf. [%s] %d.", szIfName, id.index);
        return -1;
    }
    std::memset(netmask, 0, static_cast<size_t>(netmaskLen));
    if (HAConfGet(TypeOf(kFieldNetmask, id), id.index, netmask, netmaskLen) != 0) {
        HA_LOG(LOG_ERR, "Failed to get netmask from conf. [%s] %d.", szIfName, id.index);
        return -1;
    }
    char flag[kHAConfValueSize] = {};
    if (HAConfGet(TypeOf(kFieldEnabled, id), id.index, flag, sizeof flag) != 0) {
        HA_LOG(LOG_ERR, "Failed to get if enabled from conf. [%s] %d.", szIfName, id.index);
        return -1;
    }
    *enabled = std::strcmp(flag, kEnabledValue) == 0 ? 1 : 0;
    return 0;
}

int HAConfSetIfAddr(const char* szIfName, const char* szIp, const char* szNetmask, int enable) {
    const ha::PriorityBoost boost;
    if (szIfName == nullptr || szIp == nullptr || szNetmask == nullptr) {
        LogInvalid();
        return -1;
    }
    if (HAIsRunning() != 1) {
        HA_LOG(LOG_ERR, "ha not runnign");
        return -1;
    }
    HAIfId id{};
    if (HAParseIfName(szIfName, &id) != 0) {
        HA_LOG(LOG_ERR, "Failed to parse interface %s", szIfName);
        return -1;
    }
    struct Write {
        unsigned field;
        const char* value;
    };
    const Write enabledWrites[] = {
        {kFieldName, szIfName}, {kFieldAddress, szIp}, {kFieldNetmask, szNetmask}, {kFieldEnabled, kEnabledValue}};
    const Write disabledWrites[] = {{kFieldEnabled, kDisabledValue}};
    // Only 1 enables. With 1, all four fields are written; with any other value (0, 2, -1) only
    // the flag becomes "false", and the old name, address and netmask stay in the configuration.
    const bool enabling = enable == 1;
    // Every write is tried even after one fails; written only records that one did, so that the
    // result can report it after the restart.
    bool written = true;
    for (const Write& write : enabling ? std::span<const Write>(enabledWrites) : std::span<const Write>(disabledWrites)) {
        const int type = TypeOf(write.field, id);
        if (HAConfSet(type, id.index, write.value) != 0) {
            HA_LOG(LOG_ERR, "Failed to set config:%d. idx:%d.", type, id.index);
            written = false;
        }
    }
    // The restart runs even when writes failed, so whatever did reach the configuration takes
    // effect; a failed restart returns -1 whatever the writes did.
    if (HACrmRestartIP() < 0) {
        HA_LOG(LOG_ERR, "Failed to restart ip.");
        return -1;
    }
    return written ? 0 : -1;
}

int HAConfGetMac(unsigned index, char* out, int len) {
    const ha::PriorityBoost boost;
    if (out == nullptr || len <= 0) {
        LogInvalid();
        return -1;
    }
    // Only a running HA is asked for the key; a failed read and a stopped HA both fall through to
    // the kernel's address.
    if (HAIsRunning() == 1) {
        std::memset(out, 0, static_cast<size_t>(len));
        if (HAConfGet(HA_CONF_HA_MAC, static_cast<int>(index), out, len) == 0) return 0;
    } else {
        HA_LOG(LOG_INFO, "HA is not running");
    }
    return ReadHardwareAddress(index, out, len);
}
