// The disk builder: images on loop devices under the appliance's node names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/appliance/disk.h"
#include "support/sim.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::ReadTextFile;
using zelm::test::WriteTextFile;

// "source type options" of the mount at `target` in /proc/mounts, or "".
std::string MountLine(const std::string& target) {
    // The last matching line wins, so a mount stacked on top of an earlier one at the same point
    // is the one reported. The options are cut to their first two characters, "rw" or "ro".
    std::ifstream in("/proc/mounts");
    std::string found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string source, point, type, options;
        fields >> source >> point >> type >> options;
        if (point == target) found = source + " " + type + " " + options.substr(0, 2);
    }
    return found;
}

std::string BackingFile(const std::string& loopDevice) {
    // Strips the single trailing newline from the sysfs backing_file entry, so the result can be
    // compared with disk.image.
    std::string text = ReadTextFile("/sys/block/" + fs::path(loopDevice).filename().string() + "/loop/backing_file");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Whether `loopDevice` is attached to the file `image` (device and inode, as
// stat gave them while it existed). A detached device may be taken at once
// by another test's sandbox for an image of the same name, so names prove
// nothing.
bool AttachedTo(const std::string& loopDevice, const struct stat& image) {
    // A device that cannot be opened, or whose status query fails because it is unbound, counts as
    // not attached.
    const int fd = open(loopDevice.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    loop_info64 info{};
    const bool attached = ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    close(fd);
    return attached && info.lo_inode == image.st_ino && info.lo_device == image.st_dev;
}

// Reads a little-endian 32-bit value at byte offset `at`. If the file is too short, the unread
// bytes stay 0. b[3] is widened before the 24-bit shift so the top bit cannot overflow a signed
// int.
uint32_t Le32At(const std::string& image, size_t at) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

// Builds a 4 MiB (4 << 20) ext2 disk with an extra mke2fs option, fills it from /tmp/seed and
// mounts it.
TEST(DiskBuilder, Ext2PopulatedMountedUnderTheApplianceName) {
    WriteTextFile("/tmp/seed/boot/zImage", "kernel bytes");
    sim::Disk disk;
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/sda4",
                              .sizeBytes = 4 << 20,
                              .fs = sim::DiskFs::kExt2,
                              .mkfsOptions = {"-O", "^filetype"},
                              .populateFrom = "/tmp/seed",
                              .mountPoint = "/tmp/bootmnt"},
                             &disk),
              "");
    struct stat node {}, loop {};
    ASSERT_EQ(stat("/dev/sda4", &node), 0);
    ASSERT_EQ(stat(disk.loopDevice.c_str(), &loop), 0);
    EXPECT_TRUE(S_ISBLK(node.st_mode));
    // The appliance node and the loop device share device numbers, so opening either one reaches
    // the same image.
    EXPECT_EQ(node.st_rdev, loop.st_rdev);
    EXPECT_EQ(node.st_rdev, disk.numbers);
    // /proc/mounts shows the appliance's node name as the source, not the loop device.
    EXPECT_EQ(MountLine("/tmp/bootmnt"), "/dev/sda4 ext2 rw");
    EXPECT_EQ(ReadTextFile("/tmp/bootmnt/boot/zImage"), "kernel bytes");
    EXPECT_EQ(BackingFile(disk.loopDevice), disk.image);
    struct stat image {};
    ASSERT_EQ(stat(disk.image.c_str(), &image), 0);
    EXPECT_TRUE(AttachedTo(disk.loopDevice, image));
    // The extra option reached mke2fs: no file type in directory entries.
    constexpr size_t kIncompatFeatures = 1024 + 0x60;
    EXPECT_EQ(Le32At(disk.image, kIncompatFeatures) & 0x2, 0u);

    // RemoveDisk must undo every step: unmount, remove the node and detach the loop. The stat of
    // the image was taken beforehand, so the detach check still has its inode even if the image is
    // gone.
    ASSERT_EQ(sim::RemoveDisk(disk), "");
    EXPECT_EQ(MountLine("/tmp/bootmnt"), "");
    EXPECT_FALSE(fs::exists("/dev/sda4"));
    EXPECT_FALSE(AttachedTo(disk.loopDevice, image)) << "detached";
}

TEST(DiskBuilder, Ext4ReadOnlyAndFatUnmounted) {
    sim::Disk ext4, fat;
    // With no size given and readOnly set, the ext4 disk is mounted "ro", so writes below /tmpRoot
    // fail with EROFS.
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/md0", .fs = sim::DiskFs::kExt4, .mountPoint = "/tmpRoot", .readOnly = true},
                             &ext4),
              "");
    EXPECT_EQ(MountLine("/tmpRoot"), "/dev/md0 ext4 ro");
    EXPECT_NE(mkdir("/tmpRoot/x", 0755), 0);
    EXPECT_EQ(errno, EROFS);

    // A FAT disk with no mount point gets its own loop device. Its first sector ends with the 0x55
    // 0xAA boot signature, and the name "FAT" appears somewhere in that sector.
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/zelmboot1", .sizeBytes = 2 << 20, .fs = sim::DiskFs::kFat}, &fat), "");
    EXPECT_NE(fat.loopDevice, ext4.loopDevice);
    std::ifstream in("/dev/zelmboot1", std::ios::binary);
    std::string sector(512, '\0');
    ASSERT_TRUE(in.read(sector.data(), 512));
    EXPECT_EQ(sector.substr(510), "\x55\xAA");
    EXPECT_NE(sector.find("FAT"), std::string::npos);
}

TEST(DiskBuilder, MakesTheLoopNodeThePrivateDevLacks) {
    // Removes every loop node except loop-control, detaching the bind mounts first, so BuildDisk
    // has to create the loop node itself. Major number 7 is the kernel's loop block device.
    for (const auto& entry : fs::directory_iterator("/dev")) {
        const std::string name = entry.path().filename();
        if (!name.starts_with("loop") || name == "loop-control") continue;
        umount2(entry.path().c_str(), MNT_DETACH);  // the sandbox binds the host's nodes
        fs::remove(entry.path());
    }
    sim::Disk disk;
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/sda1", .fs = sim::DiskFs::kBlank}, &disk), "");
    struct stat st {};
    ASSERT_EQ(stat(disk.loopDevice.c_str(), &st), 0);
    EXPECT_EQ(st.st_rdev, disk.numbers);
    EXPECT_EQ(major(disk.numbers), 7u);
}

// Each refused spec must return an error message, create no node and leave disk.loopDevice empty.
// Cases: populating a FAT disk, mounting a blank one, a mkfs feature mke2fs rejects, and a
// relative node path.
TEST(DiskBuilder, RefusedSpecsLeaveNothingBehind) {
    struct Case {
        const char* name;
        sim::DiskSpec spec;
    } cases[] = {
        {"FAT populated", {.node = "/dev/x1", .fs = sim::DiskFs::kFat, .populateFrom = "/tmp"}},
        {"blank mounted", {.node = "/dev/x2", .fs = sim::DiskFs::kBlank, .mountPoint = "/tmp/x2"}},
        {"bad mkfs option", {.node = "/dev/x3", .mkfsOptions = {"-O", "no_such_feature"}}},
        {"relative node", {.node = "dev/x4"}},
    };
    for (const auto& c : cases) {
        sim::Disk disk;
        EXPECT_NE(sim::BuildDisk(c.spec, &disk), "") << c.name;
        EXPECT_FALSE(fs::exists(c.spec.node)) << c.name;
        EXPECT_EQ(disk.loopDevice, "") << c.name;
    }
    // Nothing stays attached to an image of ours: none lies on this
    // sandbox's own "/tmp" (other tests' images lie on theirs).
    struct stat tmp {};
    ASSERT_EQ(stat("/tmp", &tmp), 0);
    // Scans every loop device in /sys/block. An unattached device fails LOOP_GET_STATUS64, and one
    // whose image sits on another filesystem differs in lo_device.
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        const std::string name = entry.path().filename();
        if (!name.starts_with("loop")) continue;
        const int fd = open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        loop_info64 info{};
        const bool attached = ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        close(fd);
        EXPECT_FALSE(attached && info.lo_device == tmp.st_dev) << name << ": " << BackingFile("/dev/" + name);
    }
}

}  // namespace
