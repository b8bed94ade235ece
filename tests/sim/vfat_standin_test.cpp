// The vfat stand-in: mount(2) answers as a kernel with vfat would.
#include <gtest/gtest.h>
#include <sys/mount.h>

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

std::string TopMount(const std::string& target) {
    std::ifstream in("/proc/mounts");
    std::string found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string source, point;
        fields >> source >> point;
        if (point == target) found = source;
    }
    return found;
}

TEST(VfatStandIn, AnswersAsAKernelWithVfat) {
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/fat", .sizeBytes = 1 << 20, .fs = sim::DiskFs::kFat}), "");
    ASSERT_EQ(sim::BuildDisk({.node = "/dev/ext", .sizeBytes = 1 << 20, .fs = sim::DiskFs::kExt2}), "");
    zelm::test::WriteTextFile("/tmp/plain", std::string(4096, '\0'));
    fs::create_directories("/tmp/t");
    struct Case {
        const char* source;
        const char* target;
        const char* type;
        int error;  // 0: mounted
    } cases[] = {
        {"/dev/ext", "/tmp/t", "vfat", EINVAL},       // no FAT boot sector
        {"/dev/missing", "/tmp/t", "vfat", ENOENT},
        {"/tmp/plain", "/tmp/t", "vfat", ENOTBLK},
        {"/dev/fat", "/tmp/t", "nosuchfs", ENODEV},   // only vfat is stood in for
        {"/dev/fat", "/tmp/none", "vfat", ENOENT},    // the kernel looks at the target first
        {"/dev/fat", "/tmp/t", "vfat", 0},
        {"/dev/fat", "/tmp/t", "vfat", EBUSY},        // already on top there
        {"/dev/fat", "/tmp/t/", "vfat", EBUSY},       // the same target spelt otherwise
    };
    for (const auto& c : cases) {
        errno = 0;
        const int r = mount(c.source, c.target, c.type, MS_SILENT, nullptr);
        EXPECT_EQ(r, c.error == 0 ? 0 : -1) << c.source << " " << c.type;
        const int error = errno;
        if (c.error != 0) {
            EXPECT_EQ(error, c.error) << c.source << " " << c.type << ": " << std::strerror(error);
        }
    }
    EXPECT_EQ(TopMount("/tmp/t"), "/dev/fat");
    // Another device on top: the FAT device may be mounted over it again.
    ASSERT_EQ(mount("/dev/ext", "/tmp/t", "ext2", MS_SILENT, nullptr), 0);
    EXPECT_EQ(mount("/dev/fat", "/tmp/t", "vfat", MS_SILENT, nullptr), 0);
    EXPECT_EQ(TopMount("/tmp/t"), "/dev/fat");
}

}  // namespace
