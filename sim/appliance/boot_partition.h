// The appliance's eMMC boot partition: an ext2 file system at "/dev/sda4"
// holding the kernel, ramdisk and vendor images under their partition names
// ("zImage", "rd.gz", "vendor") and a checksum list written by the package
// maker's rule, optionally mounted (at "/tmp/bootmnt" on the appliance).
// Runs inside sim/sandbox, with the stand-in programs installed.
#pragma once

#include <string>
#include <vector>

#include "sim/appliance/disk.h"

namespace sim {

inline constexpr char kBootPartitionNode[] = "/dev/sda4";

struct BootFile {
    std::string name;   // on the partition
    std::string bytes;
};

struct BootPartitionSpec {
    std::vector<BootFile> files{};
    bool withList = true;  // "checksum.zelm" over the files, without trailer
    uint64_t sizeBytes = 512 * 1024;
    std::string mountPoint{};  // "" leaves it unmounted
};

// Builds the partition, replacing one built before; fills *disk (when given)
// and returns "", or returns what went wrong.
std::string BuildBootPartition(const BootPartitionSpec& spec, Disk* disk = nullptr);

}  // namespace sim
