// The simulated appliance's disks: a file-system image (ext2, ext4, FAT, or
// left blank) on a loop device, shown under the appliance's own block node
// name ("/dev/sda4", "/dev/md0", "/dev/sda1", "/dev/zelmboot1", ...) and
// optionally mounted with the real mount(2). Runs inside sim/sandbox as root.
//
// Loop devices are taken through "/dev/loop-control"; when the sandbox's
// private /dev lacks the node of the number handed out, it is made, so
// parallel sandboxes never run out. The sandbox detaches every loop device
// whose image lies inside it when it ends; RemoveDisk does it earlier.
//
//     sim::Disk disk;
//     std::string error = sim::BuildDisk({.node = "/dev/zelmboot2", .fs = sim::DiskFs::kExt2,
//                                         .mountPoint = "/tmp/bootmnt"}, &disk);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class DiskFs {
    kBlank,  // zeros: no file system at all
    kExt2,
    kExt4,
    kFat,    // mkfs.fat's choice of FAT12/16/32 for the size
};

struct DiskSpec {
    std::string node{};                    // block node to make, e.g. "/dev/sda4" (replaced if present)
    uint64_t sizeBytes = 8 * 1024 * 1024;  // image size
    DiskFs fs = DiskFs::kExt2;
    // Extra options for mke2fs or mkfs.fat, e.g. {"-O", "^filetype"} or {"-F", "32"}.
    std::vector<std::string> mkfsOptions{};
    std::string populateFrom{};  // ext2/ext4 only: a directory whose tree the image starts with
    std::string mountPoint{};    // "" leaves it unmounted; else created and mounted there
    bool readOnly = false;     // mount read-only (and attach the loop device read-only)
    std::string image{};         // image file; "" for "/tmp/sim-disks/<node with / as _>.img"
};

struct Disk {
    std::string node;        // the appliance's name for it
    std::string loopDevice;  // "/dev/loopN"
    std::string image;
    dev_t numbers = 0;       // the loop device's (and the node's) device numbers
    std::string mountPoint;  // where it was mounted, or ""
};

// The file-system type name mount(2) takes for fs ("" for kBlank).
const char* MountTypeOf(DiskFs fs);

// Builds the disk described by spec; fills *disk (when given) and returns "",
// or returns what went wrong (nothing is left attached or mounted then).
std::string BuildDisk(const DiskSpec& spec, Disk* disk = nullptr);

// Unmounts it (when mounted here), detaches the loop device and removes the
// node and the image; "" or what went wrong.
std::string RemoveDisk(const Disk& disk);

}  // namespace sim
