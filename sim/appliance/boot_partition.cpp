/*
 * Stages the spec's files under /tmp and adds a checksum list over them when asked. It then builds
 * an ext2 disk at "/dev/sda4" filled from that stage, mounted only when a mount point is given.
 */
#include "sim/appliance/boot_partition.h"

#include <filesystem>

#include "sim/appliance/cksum_list.h"
#include "sim/appliance/files.h"

namespace sim {

std::string BuildBootPartition(const BootPartitionSpec& spec, Disk* disk) {
    namespace fs = std::filesystem;
    const std::string stage = "/tmp/sim-boot-partition";
    std::error_code ec;
    // Clears an earlier stage, so files from a previous spec do not end up on the partition.
    fs::remove_all(stage, ec);
    fs::create_directories(stage, ec);
    if (ec) return "cannot make " + stage + ": " + ec.message();
    std::vector<CksumEntry> entries;
    for (const auto& file : spec.files) {
        if (std::string error = WriteFile(stage + "/" + file.name, file.bytes); !error.empty()) return error;
        entries.push_back({file.name, ""});
    }
    if (spec.withList) {
        if (std::string error = WriteCksumList(stage, entries, false); !error.empty()) return error;
    }
    std::string error = BuildDisk({.node = kBootPartitionNode, .sizeBytes = spec.sizeBytes, .fs = DiskFs::kExt2,
                                   .populateFrom = stage, .mountPoint = spec.mountPoint},
                                  disk);
    // The stage is dropped once the image holds its copy, whatever BuildDisk returned.
    fs::remove_all(stage, ec);
    return error;
}

}  // namespace sim
