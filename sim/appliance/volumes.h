// The simulated appliance's volumes: the storage manager's table
// "/run/zelmstorage/volumetab" and, at its mount points, real mounts
// inside sim/sandbox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr char kVolumeTablePath[] = "/run/zelmstorage/volumetab";

enum class VolumeMount {
    kNone,   // the mount point is an empty directory
    kTmpfs,  // a tmpfs of sizeBytes
    kExt4,   // an ext4 image of sizeBytes on a loop device, shown as the row's dev
};

struct VolumeSpec {
    std::string mountPoint;                 // "/volume1", "/volumeUSB1/usbshare", ...
    std::string location = "loc-internal";  // table columns, as written
    std::string dev = "/dev/md2";
    std::string status = "normal";
    std::string task = "none";
    std::string container = "cnr-internal";
    VolumeMount mount = VolumeMount::kTmpfs;
    uint64_t sizeBytes = 16 * 1024 * 1024;
    bool readOnly = false;             // remounted read-only after the bricks are made
    std::vector<std::string> bricks;   // directories made in the volume's root ("x@brick")
};

struct VolumeLayout {
    std::vector<VolumeSpec> volumes;     // one table row each, in this order
    std::vector<std::string> extraRows;  // lines written after them, as given
    bool table = true;                   // false: no table at all
};

// The table row of one volume, newline included.
std::string VolumeTableRow(const VolumeSpec& volume);

// Writes the table and mounts every volume (unmounting what an earlier
// layout mounted there). "" or what went wrong.
std::string LayOutVolumes(const VolumeLayout& layout);

}  // namespace sim
