// The whole-appliance builder: what an update finds on each kind of model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/appliance/appliance.h"
#include "sim/appliance/flash.h"
#include "support/read_only_mount.h"
#include "support/sim.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::ReadOnlyMount;
using zelm::test::ReadTextFile;

uint64_t BlockDeviceBytes(const std::string& node) {
    const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t bytes = 0;
    if (fd >= 0) {
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
        close(fd);
    }
    return bytes;
}

TEST(ApplianceBuilder, EachModelAsTheUpdateFindsIt) {
    struct Case {
        bool emmc, raid, networkInstall;
    } cases[] = {{true, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raid ? "raid" : "sda1") + (c.emmc ? ", eMMC" : ", no eMMC"));
        sim::ApplianceSpec spec{.emmcBoot = c.emmc, .raid = c.raid, .networkInstall = c.networkInstall};
        spec.volumeBytes = 40ull << 20;
        sim::Appliance appliance;
        ASSERT_EQ(sim::MakeAppliance(spec, &appliance), "");

        EXPECT_EQ(ReadTextFile("/etc.defaults/VERSION"), sim::InstalledVersionText(spec));
        EXPECT_NE(ReadTextFile("/etc.defaults/zelminfo.conf").find(std::string("supportraid=\"") +
                                                                    (c.raid ? "yes" : "no")),
                  std::string::npos);
        // The /initrd directory is expected exactly when the model is not a network install:
        // present for the eMMC/RAID case and absent for the sda1 case.
        EXPECT_EQ(fs::exists("/initrd"), !c.networkInstall);

        // The system partition: its size as the platform measures it, its own
        // version files and a recovery copy with its list.
        ASSERT_EQ(appliance.systemNode, c.raid ? "/dev/md0" : "/dev/sda1");
        // BLKGETSIZE64 reports the device's own size, so the builder must size the system
        // partition to exactly spec.systemBytes. A size of 0 here means the node could not be
        // opened or queried.
        EXPECT_EQ(BlockDeviceBytes(appliance.systemNode), spec.systemBytes);
        if (!c.raid) {
            // Start and end sectors are inclusive: 198655 - 2048 + 1 = 196608 sectors, as the
            // fourth field states.
            EXPECT_EQ(ReadTextFile("/run/sim/tools/sfdisk.answer1.out"),
                      "/dev/sda1 2048 198655 196608 fd Linux raid autodetect\n");
        }
        {
            // The braces end this mount's lifetime before the eMMC partition is mounted below.
            ReadOnlyMount root(appliance.systemNode, "/tmp/check-root", "ext4");
            ASSERT_TRUE(root.ok());
            EXPECT_EQ(ReadTextFile("/tmp/check-root/etc.defaults/VERSION"), sim::InstalledVersionText(spec));
            EXPECT_EQ(ReadTextFile("/tmp/check-root/.zelm/patch/zImage"), sim::InstalledImage("zImage"));
            EXPECT_NE(ReadTextFile("/tmp/check-root/.zelm/patch/checksum.zelm").find("#Zelmcksum"), std::string::npos);
        }

        // The eMMC images are the flash's images.
        EXPECT_EQ(fs::exists("/dev/sda4"), c.emmc);
        // The boot partition on /dev/sda4 is an ext2 filesystem. Each of its three files must
        // match the installed image of the same name byte for byte.
        if (c.emmc) {
            ReadOnlyMount boot("/dev/sda4", "/tmp/check-boot", "ext2");
            ASSERT_TRUE(boot.ok());
            for (const char* name : {"zImage", "rd.gz", "vendor"}) {
                EXPECT_EQ(ReadTextFile(std::string("/tmp/check-boot/") + name), sim::InstalledImage(name)) << name;
            }
            // Flash partition 1 is expected to hold zImage followed by 0xff bytes up to 2 MiB (2u
            // << 20 = 2097152 bytes). The padding length is 2 MiB minus the image size, so an
            // image larger than 2 MiB would make that subtraction wrap.
            EXPECT_EQ(sim::ReadPartition(1), sim::InstalledImage("zImage") +
                                                 std::string((2u << 20) - sim::InstalledImage("zImage").size(), '\xff'));
        }

        EXPECT_EQ(BlockDeviceBytes(appliance.volumeNode), spec.volumeBytes);
        struct statvfs volume {};
        EXPECT_EQ(statvfs("/volume1", &volume), 0);
        // ST_RDONLY is clear, so /volume1 is mounted writable.
        EXPECT_EQ(volume.f_flag & ST_RDONLY, 0u);
        // The same volumetab line is expected for both models, so the data volume is always listed
        // as /dev/md2 on /volume1.
        EXPECT_EQ(ReadTextFile("/run/zelmstorage/volumetab"), "/dev/md2 /volume1 normal none loc-internal cnr-internal\n");
        EXPECT_NE(ReadTextFile("/run/zelmservice/service/pkg-vyxdrive.cfg").find("vyx-upgrade"), std::string::npos);
    }
}

}  // namespace
