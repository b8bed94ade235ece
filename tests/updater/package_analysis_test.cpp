// Whether a package fits the system: its sizes against the system partition
// and the volumes, its version and model against the installed system and,
// in a network install, the system found on the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/fs.h"
#include "sim/appliance/disk.h"
#include "sim/appliance/free_room.h"
#include "sim/appliance/tools.h"
#include "sim/appliance/volumes.h"
#include "support/sim.h"
#include "updater/package_analysis.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/settings.h"
#include "updater/system_partition.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// SetUp points gszUpdaterDir here, so the analysis reads from this directory the package VERSION
// that WritePackageVersion writes.
constexpr char kPackageDir[] = "/tmp/upd/mev@lo";
// Only used when the installed system does not support RAID; SdaGeometry gives it its answers.
constexpr char kSfdisk[] = "/sbin/sfdisk";
constexpr int64_t kRaidPartitionKB = 16 * 1024;  // the "/dev/md0" image below
// The exact text written to kMessageFile when the system partition is too small.
constexpr char kSysVolumeMessage[] =
    "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files and restore to "
    "factory default.\"\n";

// These sizes go into the package VERSION in KB, the unit the partition check compares against;
// the defaults fit.
struct PackageSizes {
    int64_t extract = 1000;
    int64_t packages = 3000;
    int64_t indexdb = 10;
    int64_t hdpack = 10;
};

// By default build 41890 is newer than the installed 25556 and the unique matches, so a default
// package passes every version and model rule.
void WritePackageVersion(const PackageSizes& sizes, int build = 41890, const std::string& unique = "zelm_armada_z9") {
    WriteTextFile(std::string(kPackageDir) + "/VERSION",
                  "unique=\"" + unique + "\"\nmajorversion=\"7\"\nminorversion=\"0\"\nbuildphase=\"1\"\n"
                  "productversion=\"7.0\"\nbuildnumber=\"" + std::to_string(build) + "\"\nextractsize=\"" +
                      std::to_string(sizes.extract) + "\"\npackageextractsize=\"" + std::to_string(sizes.packages) +
                      "\"\nindexdbextractsize=\"" + std::to_string(sizes.indexdb) + "\"\nzelmhdpackimgextractsize=\"" +
                      std::to_string(sizes.hdpack) + "\"\n");
}

// The VERSION of an installed system or of one on the disk; only the build differs between uses.
std::string SystemVersion(int build) {
    return "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"2\"\nproductversion=\"6.2\"\nbuildnumber=\"" +
           std::to_string(build) + "\"\n";
}

// Only the pattern and output are set; the exit code keeps its default.
zelm::test::ScriptedAnswer Answer(const std::string& pattern, const std::string& output) {
    zelm::test::ScriptedAnswer answer;
    answer.pattern = pattern;
    answer.output = output;
    return answer;
}

sim::VolumeSpec Volume(const std::string& mountPoint, const std::string& dev, sim::VolumeMount mount, uint64_t bytes,
                       bool readOnly = false, const std::string& location = "loc-internal") {
    sim::VolumeSpec volume;
    volume.mountPoint = mountPoint;
    volume.location = location;
    volume.dev = dev;
    volume.mount = mount;
    volume.sizeBytes = bytes;
    volume.readOnly = readOnly;
    return volume;
}

// loc-usb makes the share count as the one external volume, apart from the internal ones.
sim::VolumeSpec UsbShare(uint64_t bytes = 16 * 1024 * 1024) {
    return Volume("/volumeUSB1/usbshare", "/dev/sdq1", sim::VolumeMount::kTmpfs, bytes, false, "loc-usb");
}

// True only when ZELMFSInfoGet returns 1 for `path`; the info is freed either way.
bool Mounted(const char* path) {
    FS_INFO* info = nullptr;
    const bool mounted = ZELMFSInfoGet(path, &info) == 1;
    FSInfoFree(info);
    return mounted;
}

class PackageAnalysis : public testing::Test {
protected:
    // The default is a local update of a RAID system at build 25556, with the default package, a
    // blank /dev/md0 of 16 MiB and no message file.
    void SetUp() override {
        ASSERT_EQ(sim::InstallTools(), "");
        fs::create_directories(kPackageDir);
        std::snprintf(gszUpdaterDir, sizeof gszUpdaterDir, "%s", kPackageDir);
        gfNetworkInstall = 0;
        Installed(25556);
        WritePackageVersion({});
        RaidDisk(0);
        // Removed so that each test can tell whether the analysis wrote a message.
        unlink(kMessageFile);
        zelm::test::ClearCapturedSyslog();
    }

    // With raid false, supportraid is left out, and the system partition's room then comes from
    // the geometry of /dev/sda instead of /dev/md0.
    static void Installed(int build, const std::string& unique = "zelm_armada_z9", bool raid = true) {
        WriteTextFile("/etc.defaults/VERSION", SystemVersion(build));
        WriteTextFile("/etc.defaults/zelminfo.conf",
                      "unique=\"" + unique + "\"\n" + (raid ? "supportraid=\"yes\"\n" : ""));
    }

    // "/dev/md0" of kRaidPartitionKB, holding a system of `diskBuild` (0: none).
    static void RaidDisk(int diskBuild) {
        // The disk image is built from this tree; with diskBuild 0 the tree stays empty and the
        // disk holds no system.
        const std::string tree = "/tmp/disktree";
        fs::remove_all(tree);
        fs::create_directories(tree);
        if (diskBuild > 0) {
            WriteTextFile(tree + "/etc.defaults/VERSION", SystemVersion(diskBuild));
            WriteTextFile(tree + "/etc.defaults/zelminfo.conf", "unique=\"zelm_armada_z9\"\n");
        }
        ASSERT_EQ(sim::BuildDisk({.node = "/dev/md0", .sizeBytes = kRaidPartitionKB * 1024, .fs = sim::DiskFs::kExt4,
                                  .populateFrom = tree}),
                  "");
    }

    // Partition 1 of "/dev/sda" of `sectors`, partition 3 starting at `start3`.
    static void SdaGeometry(uint64_t sectors, uint64_t start3) {
        // Installed with exit code 1, so the empty answer list set later makes the partition
        // queries fail. The answers give partition 1's size in sectors and partition 3's start.
        zelm::test::InstallScriptedTool(kSfdisk, "", 1);
        zelm::test::SetScriptedAnswers(
            "sfdisk", {Answer("*-N1 /dev/sda", "/dev/sda1 2048 9 " + std::to_string(sectors) + " 83 Linux\n"),
                       Answer("*-N3 /dev/sda", "/dev/sda3 " + std::to_string(start3) + " 9 1000 83 Linux\n")});
    }

    static void Volumes(const std::vector<sim::VolumeSpec>& volumes) {
        sim::VolumeLayout layout;
        layout.volumes = volumes;
        ASSERT_EQ(sim::LayOutVolumes(layout), "");
    }

    static sim::VolumeSpec Ext4Volume(const std::string& mountPoint, const std::string& dev, bool readOnly = false) {
        return Volume(mountPoint, dev, sim::VolumeMount::kExt4, 16 * 1024 * 1024, readOnly);
    }

    int Analyse(int fNetworkInstall = 0) {
        gfNetworkInstall = fNetworkInstall;
        return CheckPackageSize(fNetworkInstall, &patch_);
    }

    UPDT_PATCH_VERSION patch_{};
};

TEST_F(PackageAnalysis, SystemPartitionRoomEndsAtTheHeadroom) {
    // Worked: 16384 KB minus the 10240 KB headroom leaves 6144 KB. One more gives 6145 + 10240 =
    // 16385, above 16384, as the log line shows.
    const int64_t fits = kRaidPartitionKB - 10240;
    WritePackageVersion({.extract = fits});
    EXPECT_EQ(Analyse(), UPDT_OK);
    EXPECT_EQ(patch_.extractsize, fits);
    EXPECT_EQ(patch_.build, 41890);
    EXPECT_FALSE(fs::exists(kMessageFile));

    WritePackageVersion({.extract = fits + 1});
    EXPECT_EQ(Analyse(), UPDT_ERR_NO_ROOM);
    EXPECT_EQ(ReadTextFile(kMessageFile), kSysVolumeMessage);
    EXPECT_TRUE(SyslogContains("System Partition is not sufficient. (16384 < 16385)"));
    EXPECT_EQ(patch_.extractsize, fits + 1) << "the record stays as far as it was filled";

    // A RAID system whose device cannot be opened has no room at all.
    unlink("/dev/md0");
    WritePackageVersion({.extract = 1});
    EXPECT_EQ(Analyse(), UPDT_ERR_NO_ROOM);
    EXPECT_TRUE(SyslogContains("Failed to open [/dev/md0]"));
}

TEST_F(PackageAnalysis, OldLayoutCountsAsItsGrownSize) {
    Installed(25556, "zelm_armada_z9", false);
    // partitionKB is the room the check must count for each geometry; notResizeableLine tells
    // whether the line naming 1333331 appears.
    struct Case {
        uint64_t sectors, start3;
        int64_t partitionKB;
        bool notResizeableLine;
    } const cases[] = {
        {530082, 1333332, 361431, false},
        {273042, 1333332, 361431, false},
        {530082, 1333331, 530082 / 2, true},
        {530083, 1333332, 530083 / 2, false},
        {8000000, 1333332, 4000000, false},
    };
    // Traced: with partition 3 at 1333332, a partition 1 of 530082 sectors or fewer, even 273042,
    // counts as 361431 KB. With partition 3 at 1333331, the same 530082 sectors count at half,
    // 265041 KB, and the line is logged. 530083 and 8000000 sectors count at half, 265041 and
    // 4000000 KB.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, partition 3 at " + std::to_string(c.start3));
        SdaGeometry(c.sectors, c.start3);
        zelm::test::ClearCapturedSyslog();
        // For every geometry, exactly the room minus the 10240 KB headroom passes, and one KB more
        // fails.
        EXPECT_EQ(UPDTCheckSysPartitionSize(c.partitionKB - 10240), 1);
        EXPECT_EQ(UPDTCheckSysPartitionSize(c.partitionKB - 10239), 0);
        EXPECT_EQ(SyslogContains("System Partition is not resizeable. (1333331)"), c.notResizeableLine);
    }
    // Partition tool failures: no room, never a guess.
    zelm::test::SetScriptedAnswers("sfdisk", {});
    EXPECT_EQ(UPDTCheckSysPartitionSize(0), 0);
    EXPECT_TRUE(SyslogContains("RCPartitionConfigs(/dev/sda1) failed"));
    SdaGeometry(530082, 1333332);
    // With only partition 1 answered, the partition 3 query fails and the partition is not
    // resizeable.
    zelm::test::SetScriptedAnswers("sfdisk", {Answer("*-N1 /dev/sda", "/dev/sda1 2048 9 530082 83 Linux\n")});
    EXPECT_EQ(UPDTIsSysPartitionResizeable(530082), 0);
    EXPECT_TRUE(SyslogContains("RCPartitionConfigs(/dev/sda3) failed"));
}

TEST_F(PackageAnalysis, VolumeRoomForOldSystems) {
    // Two writable ext4 volumes, one read-only volume and a USB share; only /volume1 and /volume2
    // get their free space set below.
    Volumes({Ext4Volume("/volume1", "/dev/md2"), Ext4Volume("/volume2", "/dev/md3"),
             Ext4Volume("/volume3", "/dev/md4", true),
             UsbShare()});
    const std::string sixMB =
        "extramsg=\"Insufficient capacity for update. Please make sure the volume has at least 6.00 MB available.\"\n";
    // free1 and free2 are the KB free on /volume1 and /volume2.
    struct Case {
        const char* what;
        int installedBuild;
        uint64_t free1, free2;
        int result;
    } const cases[] = {
        {"both short", 7277, 5000, 5000, UPDT_ERR_NO_ROOM},
        {"exactly the need is not more", 7277, 6000, 6000, UPDT_ERR_NO_ROOM},
        {"the second has it", 7277, 5000, 6004, UPDT_OK},
        {"newer systems skip the check", 7278, 5000, 5000, UPDT_OK},
    };
    // Traced: the need is twice 3000 KB, that is 6000 KB. 6000 free on both volumes is not more
    // than that and fails, while 6004 on /volume2 alone passes. Builds from 7278 up skip the
    // volume check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(kMessageFile);
        zelm::test::ClearCapturedSyslog();
        Installed(c.installedBuild);
        WritePackageVersion({.packages = 3000}, 41890);
        ASSERT_EQ(sim::SetFreeKB("/volume1", c.free1), "");
        ASSERT_EQ(sim::SetFreeKB("/volume2", c.free2), "");
        // Systems this old are only updated from the installer, over a blank disk here.
        EXPECT_EQ(Analyse(1), c.result);
        // The message is written only on failure; the file, removed before each case, reads back
        // as empty otherwise.
        EXPECT_EQ(ReadTextFile(kMessageFile), c.result == UPDT_OK ? "" : sixMB);
        if (c.installedBuild <= 7277) {
            // volume1, volume2 and the USB share are read-write; the read-only volume is not listed.
            if (c.result != UPDT_OK) {
                EXPECT_TRUE(SyslogContains("[CheckPackageSize] Find [3] internal volume, external volume count= [1]"));
            }
            EXPECT_TRUE(SyslogContains(std::string("CheckPackageSize, err=") + (c.result == UPDT_OK ? "0" : "-1")));
        }
    }
}

TEST_F(PackageAnalysis, OnlyExternalVolumesPass) {
    // The only internal volume is read-only and the USB share has just 1 MiB, far below the 6000
    // KB need, yet the analysis passes and reports no internal volume.
    Volumes({Ext4Volume("/volume1", "/dev/md2", true),
             UsbShare(1024 * 1024)});
    Installed(7000);
    WritePackageVersion({.packages = 3000}, 41890);
    EXPECT_EQ(Analyse(1), UPDT_OK);
    EXPECT_FALSE(SyslogContains("internal volume"));
}

TEST_F(PackageAnalysis, VersionModelAndSizeRules) {
    struct Case {
        const char* what;
        PackageSizes sizes;
        int build;
        const char* unique;
        int result;
    } const cases[] = {
        {"model differs only in case", {}, 41890, "ZELM_Armada_Z9", UPDT_OK},
        {"another model", {}, 41890, "zelm_other", UPDT_ERR_UNIQUE_MISMATCH},
        {"not newer", {}, 25556, "zelm_armada_z9", UPDT_ERR_BUILD_NOT_NEWER},
        {"negative extract size", {.extract = -1}, 41890, "zelm_armada_z9", UPDT_ERR_PATCH_VERSION},
        {"negative package size", {.packages = -5}, 41890, "zelm_armada_z9", UPDT_ERR_PATCH_VERSION},
        {"negative database size", {.hdpack = -1}, 41890, "zelm_armada_z9", UPDT_ERR_PATCH_VERSION},
        {"headroom overflows", {.extract = std::numeric_limits<int64_t>::max()}, 41890, "zelm_armada_z9",
         UPDT_ERR_NO_ROOM},
    };
    // Traced: the unique matches regardless of case; a build equal to the installed 25556 is not
    // newer; any negative size is a bad package VERSION; and the largest extract size overflows
    // once the headroom is added, which counts as no room.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePackageVersion(c.sizes, c.build, c.unique);
        EXPECT_EQ(Analyse(), c.result);
    }
    EXPECT_TRUE(SyslogContains("Org Unique = [zelm_armada_z9], New Unique=[zelm_other]"));
    // Without a package VERSION the analysis fails, and the record is zeroed first, so the 99 set
    // here reads back as 0.
    fs::remove(std::string(kPackageDir) + "/VERSION");
    patch_.build = 99;
    EXPECT_EQ(Analyse(), UPDT_ERR_PATCH_VERSION);
    EXPECT_EQ(patch_.build, 0) << "the record is zeroed first";

    // Twice the package size overflowing on an old system: never room.
    Volumes({Ext4Volume("/volume1", "/dev/md2")});
    Installed(7000);
    WritePackageVersion({.packages = std::numeric_limits<int64_t>::max() / 2 + 1});
    EXPECT_EQ(Analyse(1), UPDT_ERR_NO_ROOM);
}

TEST_F(PackageAnalysis, NetworkInstallAsksTheSystemOnDisk) {
    struct Case {
        const char* what;
        int diskBuild;  // 0: blank disk; -1: no system partition
        int result;
    } const cases[] = {
        {"blank disk", 0, UPDT_OK},
        {"same build on disk", 41890, UPDT_OK},
        {"newer build on disk", 42000, UPDT_ERR_BUILD_NOT_NEWER},
        {"older build on disk", 25556, UPDT_OK},
        {"no system partition", -1, UPDT_ERR_MOUNT_ROOT},
    };
    // In a network install the package must be at least as new as a system found on /dev/md0:
    // equal and older builds pass, a newer one fails, and a blank disk passes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // unlink removes the device node itself, so in the -1 case there is no system partition to
        // measure.
        if (c.diskBuild >= 0) RaidDisk(c.diskBuild); else unlink("/dev/md0");
        // The system partition's room is asked first; without a device that is the failure.
        EXPECT_EQ(Analyse(1), c.diskBuild < 0 ? UPDT_ERR_NO_ROOM : c.result);
        // Whatever the result, nothing stays mounted at kTmpRoot afterwards.
        EXPECT_FALSE(Mounted(kTmpRoot));
    }
}

TEST_F(PackageAnalysis, NetworkInstallWithAnUnmountableDisk) {
    // The room comes from the disk tool; "/dev/sda1" does not exist.
    Installed(25556, "zelm_armada_z9", false);
    // 8000000 sectors give 4000000 KB, plenty of room, so the failure must come from the mount.
    SdaGeometry(8000000, 1333332);
    EXPECT_EQ(Analyse(1), UPDT_ERR_MOUNT_ROOT);
    EXPECT_TRUE(SyslogContains("fail to mount root partition at /tmpRoot"));
    EXPECT_FALSE(Mounted(kTmpRoot));
}

}  // namespace
