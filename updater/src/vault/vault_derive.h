// Key derivation of the key vault beyond its public functions: the legacy
// key that vaults of older systems are sealed under.
#pragma once

#include <cstddef>

namespace updater_detail {

inline constexpr char kVaultNetifCountPath[] = "/proc/sys/kernel/zelm_internal_netif_num";
inline constexpr char kVaultMacAddressesPath[] = "/proc/sys/kernel/zelm_mac_addresses";
inline constexpr char kVaultCpuInfoPath[] = "/proc/cpuinfo";

// The legacy processor part: every line of "/proc/cpuinfo" as read, hashed
// into cbOut bytes (16 to 64), without the hardware-capability word.
int VaultHashCpuInfoLegacy(unsigned char* pOut, size_t cbOut);

// The legacy key (kVaultKeySize bytes): the serial and network parts with
// the legacy processor part.
int VaultGetLegacyKey(unsigned char* pKey);

// The number of internal interfaces from its kernel entry's text: decimal
// digits, blanks around them allowed; 0 for anything else or a number
// outside 1 to 65535.
unsigned VaultParseInterfaceCount(const char* szText, size_t cbText);

}  // namespace updater_detail
