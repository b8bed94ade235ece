// A whole simulated appliance inside sim/sandbox, as an update finds it: the
// installed system's files, the raw flash, the eMMC boot partition at
// "/dev/sda4" (unmounted), the system partition at "/dev/md0" or "/dev/sda1"
// (unmounted, with its own version files and a recovery copy in
// "/.zelm/patch"), the volume table with "/volume1" mounted from an ext4
// image, and the system services, one of them a package's service that
// holds "vyx-upgrade" in its "custom" list.
//
//     sim::Appliance appliance;
//     std::string error = sim::MakeAppliance({.emmcBoot = true}, &appliance);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/appliance/disk.h"

namespace sim {

inline constexpr char kInstalledVersionPath[] = "/etc.defaults/VERSION";
inline constexpr char kInstalledMarker[] = "/initrd";  // absent: a network install
inline constexpr char kVolumePath[] = "/volume1";
inline constexpr char kRecoveryPatchDir[] = "/.zelm/patch";  // below the system partition's root
inline constexpr char kPackageServiceName[] = "pkg-vyxdrive";
inline constexpr char kSystemServiceName[] = "vyx-indexd";

struct ApplianceSpec {
    // "/etc.defaults/VERSION" of the running system and of the system partition.
    std::string majorVersion = "6";
    std::string minorVersion = "2";
    std::string buildPhase = "0";
    std::string productVersion = "6.2";
    std::string buildNumber = "25556";
    // "/etc.defaults/zelminfo.conf".
    std::string unique = "zelm_armada_z9";
    bool emmcBoot = true;   // "support_emmc_boot", and a "/dev/sda4" at all
    bool raid = true;       // "supportraid": the system partition is "/dev/md0", else "/dev/sda1"
    bool usbtrove = false;  // "usbtrove"
    bool dualHead = false;  // "support_dual_head"
    bool networkInstall = false;  // no "/initrd"
    uint64_t systemBytes = 96ull * 1024 * 1024;
    uint64_t volumeBytes = 64ull * 1024 * 1024;
    uint64_t bootBytes = 16ull * 1024 * 1024;
};

struct Appliance {
    Disk boot;    // empty node without eMMC
    Disk system;
    std::string systemNode;  // "/dev/md0" or "/dev/sda1"
    std::string volumeNode;  // the volume's block node
};

// The bytes of the installed images: what the flash's partitions and the
// eMMC boot partition's files of the same name hold.
std::string InstalledImage(const std::string& partition);

// "/etc.defaults/VERSION" as the spec says it.
std::string InstalledVersionText(const ApplianceSpec& spec);

// Builds everything, replacing an appliance built before in this sandbox;
// "" or what went wrong.
std::string MakeAppliance(const ApplianceSpec& spec, Appliance* appliance = nullptr);

}  // namespace sim
