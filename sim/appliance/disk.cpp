/*
 * Builds a simulated block device inside the sandbox. A sparse image file is formatted with mke2fs
 * or mkfs.fat, optionally filled from a directory, and attached to a free loop device. The
 * requested node is then made a block node with the loop's device numbers and mounted when a mount
 * point is given. Disk records each resource as it is made, so RemoveDisk, run for a failed
 * BuildDisk and by callers, undoes only what exists: unmount, detach, remove the node if it still
 * has those numbers, delete the image.
 */
#include "sim/appliance/disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/appliance/run.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr char kLoopControl[] = "/dev/loop-control";
constexpr char kDiskDirectory[] = "/tmp/sim-disks";
// Another sandbox may take the number handed out before we attach to it.
constexpr int kAttachAttempts = 64;

std::string Errno(const std::string& step) {
    return step + ": " + std::strerror(errno);
}

// A descriptor closed on every return.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    // Copying is deleted so a descriptor is never closed twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

std::string FindProgram(const char* name) {
    // The first executable match in this order wins; "" when none is found.
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

std::string DefaultImage(const std::string& node) {
    std::string name = node;
    // Example: "/dev/sda4" gives "/tmp/sim-disks/_dev_sda4.img".
    std::replace(name.begin(), name.end(), '/', '_');
    return std::string(kDiskDirectory) + "/" + name + ".img";
}

std::string MakeImage(const std::string& image, uint64_t size) {
    std::error_code ec;
    fs::create_directories(fs::path(image).parent_path(), ec);
    Fd fd(open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.fd < 0) return Errno("create " + image);
    // O_TRUNC empties an existing image, and ftruncate then sets the size without writing data, so
    // the image is sparse.
    if (ftruncate(fd.fd, static_cast<off_t>(size)) != 0) return Errno("size " + image);
    return "";
}

std::string MakeFileSystem(const DiskSpec& spec, const std::string& image) {
    // A blank disk gets no file system and cannot take files.
    if (spec.fs == DiskFs::kBlank) return spec.populateFrom.empty() ? "" : "a blank disk cannot be populated";
    std::vector<std::string> argv;
    if (spec.fs == DiskFs::kFat) {
        if (!spec.populateFrom.empty()) return "a FAT disk cannot be populated";
        argv = {FindProgram("mkfs.fat")};
        if (argv[0].empty()) return "mkfs.fat not found (dosfstools)";
        argv.insert(argv.end(), spec.mkfsOptions.begin(), spec.mkfsOptions.end());
    } else {
        argv = {FindProgram("mke2fs"), "-q", "-F", "-t", MountTypeOf(spec.fs)};
        if (argv[0].empty()) return "mke2fs not found (e2fsprogs)";
        argv.insert(argv.end(), spec.mkfsOptions.begin(), spec.mkfsOptions.end());
        // Example for the system partition with no extra options: mke2fs -q -F -t ext4 -d
        // /tmp/sim-appliance-root, then the image path; -F lets mke2fs work on a regular file, and
        // -d copies the tree in.
        if (!spec.populateFrom.empty()) argv.insert(argv.end(), {"-d", spec.populateFrom});
    }
    argv.push_back(image);
    return RunProgram(argv);
}

// The "major:minor" the kernel reports for loop device `number`.
std::string LoopNumbers(int number, dev_t* numbers) {
    // The file holds a pair such as "7:3", read as major 7 and minor 3.
    const std::string path = "/sys/devices/virtual/block/loop" + std::to_string(number) + "/dev";
    std::ifstream in(path);
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (!(in >> major >> colon >> minor) || colon != ':') return "cannot read " + path;
    *numbers = makedev(major, minor);
    return "";
}

// Makes `node` a block node of `numbers`, replacing whatever was there.
std::string MakeNode(const std::string& node, dev_t numbers) {
    std::error_code ec;
    fs::create_directories(fs::path(node).parent_path(), ec);
    if (unlink(node.c_str()) != 0 && errno != ENOENT) return Errno("remove " + node);
    if (mknod(node.c_str(), S_IFBLK | 0660, numbers) != 0) return Errno("mknod " + node);
    return "";
}

// The loop node for `number`: the private /dev only has the host's nodes of
// the moment the sandbox started.
std::string LoopNode(int number, dev_t* numbers) {
    if (std::string error = LoopNumbers(number, numbers); !error.empty()) return error;
    const std::string node = "/dev/loop" + std::to_string(number);
    struct stat st {};
    // An existing node with the right numbers is kept; anything else is replaced.
    if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == *numbers) return "";
    return MakeNode(node, *numbers);
}

std::string AttachLoop(const std::string& image, bool readOnly, Disk* disk) {
    Fd control(open(kLoopControl, O_RDWR | O_CLOEXEC));
    if (control.fd < 0) return Errno(std::string("open ") + kLoopControl);
    Fd backing(open(image.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC));
    if (backing.fd < 0) return Errno("open " + image);
    for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
        const int number = ioctl(control.fd, LOOP_CTL_GET_FREE);
        if (number < 0) return Errno("LOOP_CTL_GET_FREE");
        if (std::string error = LoopNode(number, &disk->numbers); !error.empty()) return error;
        disk->loopDevice = "/dev/loop" + std::to_string(number);
        Fd loop(open(disk->loopDevice.c_str(), O_RDWR | O_CLOEXEC));
        if (loop.fd < 0) return Errno("open " + disk->loopDevice);
        loop_config config{};
        config.fd = static_cast<uint32_t>(backing.fd);
        config.info.lo_flags = readOnly ? LO_FLAGS_READ_ONLY : 0;
        // The name is cut to LO_NAME_SIZE - 1 characters.
        std::snprintf(reinterpret_cast<char*>(config.info.lo_file_name), LO_NAME_SIZE, "%s", image.c_str());
        // On success the kernel holds its own reference to the backing file, so closing backing
        // and loop on return leaves the device attached.
        if (ioctl(loop.fd, LOOP_CONFIGURE, &config) == 0) return "";
        // EBUSY means the device was taken meanwhile; any other error ends the attempts.
        if (errno != EBUSY) return Errno("LOOP_CONFIGURE " + disk->loopDevice);
    }
    return "no free loop device after " + std::to_string(kAttachAttempts) + " attempts";
}

std::string DetachLoop(const std::string& loopDevice) {
    Fd loop(open(loopDevice.c_str(), O_RDONLY | O_CLOEXEC));
    if (loop.fd < 0) return Errno("open " + loopDevice);
    // ENXIO means nothing is attached, which counts as detached.
    if (ioctl(loop.fd, LOOP_CLR_FD, 0) != 0 && errno != ENXIO) return Errno("LOOP_CLR_FD " + loopDevice);
    return "";
}

std::string MountDisk(const DiskSpec& spec) {
    if (spec.fs == DiskFs::kBlank) return "a blank disk cannot be mounted";
    std::error_code ec;
    fs::create_directories(spec.mountPoint, ec);
    if (ec) return "mkdir " + spec.mountPoint + ": " + ec.message();
    // The spec's node is mounted, not the loop device; both carry the same numbers.
    if (mount(spec.node.c_str(), spec.mountPoint.c_str(), MountTypeOf(spec.fs), spec.readOnly ? MS_RDONLY : 0,
              nullptr) != 0) {
        return Errno("mount " + spec.node + " on " + spec.mountPoint);
    }
    return "";
}

std::string Build(const DiskSpec& spec, Disk& disk) {
    if (spec.node.empty() || spec.node[0] != '/') return "the node must be an absolute path";
    if (spec.sizeBytes == 0) return "the size must not be 0";
    // The fields of disk are set as each resource appears, so a failure midway leaves RemoveDisk
    // exactly what to undo.
    disk.node = spec.node;
    disk.image = spec.image.empty() ? DefaultImage(spec.node) : spec.image;
    if (std::string error = MakeImage(disk.image, spec.sizeBytes); !error.empty()) return error;
    if (std::string error = MakeFileSystem(spec, disk.image); !error.empty()) return error;
    if (std::string error = AttachLoop(disk.image, spec.readOnly, &disk); !error.empty()) {
        // loopDevice may name a device whose configuration failed; clearing it keeps RemoveDisk
        // from detaching a loop this build never attached.
        disk.loopDevice.clear();
        return error;
    }
    if (std::string error = MakeNode(spec.node, disk.numbers); !error.empty()) return error;
    if (spec.mountPoint.empty()) return "";
    if (std::string error = MountDisk(spec); !error.empty()) return error;
    // Recorded only after the mount succeeds, so RemoveDisk unmounts nothing it did not mount.
    disk.mountPoint = spec.mountPoint;
    return "";
}

}  // namespace

const char* MountTypeOf(DiskFs fs) {
    switch (fs) {
        case DiskFs::kExt2: return "ext2";
        case DiskFs::kExt4: return "ext4";
        case DiskFs::kFat: return "vfat";
        case DiskFs::kBlank: break;
    }
    // kBlank has no mount type and yields "".
    return "";
}

std::string BuildDisk(const DiskSpec& spec, Disk* disk) {
    Disk built;
    const std::string error = Build(spec, built);
    if (!error.empty()) {
        // Cleanup errors are dropped; the build's own error is returned.
        RemoveDisk(built);
        return error;
    }
    // The caller's Disk is written only on success.
    if (disk != nullptr) *disk = built;
    return "";
}

std::string RemoveDisk(const Disk& disk) {
    std::string error;
    // EINVAL, a path that is not mounted, is not treated as an error here.
    if (!disk.mountPoint.empty() && umount2(disk.mountPoint.c_str(), 0) != 0 && errno != EINVAL) {
        error = Errno("umount " + disk.mountPoint);
    }
    if (!disk.loopDevice.empty()) {
        // The first error wins: an unmount failure hides a detach failure.
        if (std::string detached = DetachLoop(disk.loopDevice); error.empty()) error = detached;
    }
    struct stat st {};
    // The node is removed only while it is still a block node with this disk's numbers, so a node
    // rebuilt since for another device stays.
    if (!disk.node.empty() && lstat(disk.node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == disk.numbers) {
        unlink(disk.node.c_str());
    }
    // Errors removing the node and the image are not reported.
    if (!disk.image.empty()) unlink(disk.image.c_str());
    return error;
}

}  // namespace sim
