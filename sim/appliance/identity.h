// The simulated appliance's identity: its serial numbers, its membership
// of the cluster storage and its dual-head model flag, laid out at the
// fixed paths the platform reads, inside sim/sandbox.
#pragma once

#include <optional>
#include <string>

#include "sim/appliance/files.h"

namespace sim {

inline constexpr char kSerialPath[] = "/proc/sys/kernel/zelm_serial";
inline constexpr char kCustomSerialPath[] = "/proc/sys/kernel/zelm_custom_serial";
inline constexpr char kDvyxSerialPath[] = "/usr/zelm/etc/zelmdvyx/serial";
inline constexpr char kLiveConfPath[] = "/etc/zelminfo.conf";
inline constexpr char kDefaultConfPath[] = "/etc.defaults/zelminfo.conf";
inline constexpr char kNetifCountPath[] = "/proc/sys/kernel/zelm_internal_netif_num";
inline constexpr char kMacAddressesPath[] = "/proc/sys/kernel/zelm_mac_addresses";
inline constexpr char kStorageConfPath[] = "/var/packages/Brickmor/etc/zelmgluster.conf";

struct SerialSpec {
    FileSpec serial;        // the kernel's serial entry
    FileSpec customSerial;  // the kernel's custom serial entry
    FileSpec dvyxSerial;    // the alternative serial file
};

// The cluster storage as the machine knows it. A value left empty leaves
// its key out.
struct ClusterStorageSpec {
    std::optional<std::string> joined;  // "join_vyx_cms" of the live configuration
    bool storageConf = false;           // the storage package's configuration file exists
    std::optional<std::string> glusterId;
    std::optional<std::string> role;
};

// The internal network interfaces as the kernel publishes them: their
// count and their hardware addresses, one a line.
struct NetworkSpec {
    FileSpec count;
    FileSpec macAddresses;
};

// The processor's hardware-capability word that getauxval(AT_HWCAP) gives
// every program of the sandbox; nullopt: the kernel gives none.
using HardwareCapabilities = std::optional<unsigned long>;

// Each replaces what an earlier call laid out; "" or what went wrong.
std::string LayOutSerials(const SerialSpec& spec);
std::string LayOutClusterStorage(const ClusterStorageSpec& spec);
std::string LayOutNetwork(const NetworkSpec& spec);
std::string SetHardwareCapabilities(const HardwareCapabilities& word);

// "support_dual_head" of the model configuration. The platform keeps its
// answer for the process and in markers under "/tmp": they are removed
// here, so a process that has not asked yet sees the new setting.
std::string LayOutDualHead(bool supported);

}  // namespace sim
