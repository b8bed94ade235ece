// A fixed machine identity for the key-vault targets, so that the seed
// vault (sealed apart from the product under this identity's legacy key)
// opens. The hardware-capability word is the host's own: scripts/fuzz.sh
// starts the targets without the device stand-ins.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "fuzz_sandbox.h"

namespace zelm::fuzz {

inline constexpr char kVaultCpuInfo[] = "/tmp/fuzz_cpuinfo";
inline constexpr char kVaultSerial[] = "1930PQN031701\n";
inline constexpr char kVaultNetifCount[] = "2\n";
inline constexpr char kVaultMacs[] = "001132aabbcc\n001132aabbcd\n";
inline constexpr char kVaultCpuInfoText[] =
    "processor\t: 0\n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 7\n"
    "CPU variant\t: 0x0\n"
    "CPU part\t: 0xc0f\n"
    "CPU revision\t: 1\n";

// Refuses to run outside the sandbox, then writes the identity's kernel entries and binds kVaultCpuInfo (rewritten
// in place by the targets that vary it) over "/proc/cpuinfo".
inline void LayOutVaultIdentity() {
    RequireSandbox();
    WriteFile("/proc/sys/kernel/zelm_serial", kVaultSerial);
    WriteFile("/proc/sys/kernel/zelm_internal_netif_num", kVaultNetifCount);
    WriteFile("/proc/sys/kernel/zelm_mac_addresses", kVaultMacs);
    WriteFile(kVaultCpuInfo, kVaultCpuInfoText);
    mkdir("/.system_info", 0755);
    Check(mount(kVaultCpuInfo, "/proc/cpuinfo", nullptr, MS_BIND, nullptr) == 0, "cannot bind the cpuinfo fixture");
}

}  // namespace zelm::fuzz
