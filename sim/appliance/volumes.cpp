/*
 * Turns a VolumeLayout into real mounts and the storage manager's table. LayOutVolumes walks the
 * volumes in order. For each one, MountVolume first strips earlier mounts at the mount point and
 * makes the directory. It then mounts a tmpfs or builds an ext4 disk there, creates the brick
 * directories, and may remount read-only. Each mounted volume adds one row. The first failure
 * stops the walk and returns its message before the table is written.
 */
#include "sim/appliance/volumes.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sim/appliance/disk.h"
#include "sim/appliance/files.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Takes every mount off the mount point, newest first.
std::string Unmount(const std::string& mountPoint) {
    // Each successful detach peels off one mount; the loop stops at the first failure, whose errno
    // is examined next.
    while (umount2(mountPoint.c_str(), MNT_DETACH) == 0) {
    }
    // EINVAL means nothing is mounted there any more, ENOENT that the path does not exist yet;
    // both leave a bare point.
    if (errno == EINVAL || errno == ENOENT) return "";
    return Errno("umount " + mountPoint);
}

std::string MakeBricks(const VolumeSpec& volume) {
    for (const std::string& brick : volume.bricks) {
        std::error_code error;
        fs::create_directories(volume.mountPoint + "/" + brick, error);
        if (error) return "cannot make brick " + brick + " in " + volume.mountPoint + ": " + error.message();
    }
    return "";
}

std::string MountVolume(const VolumeSpec& volume) {
    std::string result = Unmount(volume.mountPoint);
    if (!result.empty()) return result;
    std::error_code error;
    fs::create_directories(volume.mountPoint, error);
    if (error) return "cannot make " + volume.mountPoint + ": " + error.message();
    if (volume.mount == VolumeMount::kTmpfs) {
        // With the default sizeBytes of 16 MiB this gives "size=16777216".
        const std::string options = "size=" + std::to_string(volume.sizeBytes);
        if (mount("sim-volume", volume.mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            return Errno("mount tmpfs on " + volume.mountPoint);
        }
    }
    if (volume.mount == VolumeMount::kExt4) {
        // Mounted writable first: the bricks go in before a read-only remount.
        result = BuildDisk({.node = volume.dev, .sizeBytes = volume.sizeBytes, .fs = DiskFs::kExt4,
                            .mountPoint = volume.mountPoint});
        if (!result.empty()) return result;
    }
    result = MakeBricks(volume);
    if (!result.empty()) return result;
    // A kNone volume is only a directory, so its readOnly flag changes nothing.
    if (volume.readOnly && volume.mount != VolumeMount::kNone &&
        mount(nullptr, volume.mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
        return Errno("remount read-only " + volume.mountPoint);
    }
    return "";
}

}  // namespace

std::string VolumeTableRow(const VolumeSpec& volume) {
    return volume.dev + " " + volume.mountPoint + " " + volume.status + " " + volume.task + " " + volume.location +
           " " + volume.container + "\n";
}

std::string LayOutVolumes(const VolumeLayout& layout) {
    std::string table;
    for (const VolumeSpec& volume : layout.volumes) {
        if (std::string result = MountVolume(volume); !result.empty()) return result;
        table += VolumeTableRow(volume);
    }
    for (const std::string& row : layout.extraRows) table += row;
    return PlaceFile(kVolumeTablePath, layout.table ? FileSpec::Text(table) : FileSpec::Absent());
}

}  // namespace sim
