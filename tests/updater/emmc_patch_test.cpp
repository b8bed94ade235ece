// eMMC boot images: deciding, backing up, installing with the partition's
// checksum list, verifying and restoring, on a boot partition mounted at
// "/tmp/bootmnt". After any restore the partition holds exactly the files
// and bytes it held before.
#include <sys/mount.h>

#include <cstdio>
#include <sstream>

#include "emmc_fixture.h"
#include "platform/cksum.h"
#include "sim/devices/control.h"

namespace emmc_test {
namespace {

using sim::faults::FileFault;
using sim::faults::Op;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;

int64_t Allocated(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_blocks) * 512;
}

TEST_F(BootImages, FullUpdateInstallsVerifiesAndRestores) {
    ASSERT_EQ(Init(), 0);
    const char* files[] = {"zImage", "rd.bin", "vendor"};
    for (int i = 0; i < kBootPatchRows; ++i) {
        EXPECT_EQ(table_[i].fneedupdate, 1) << files[i];
        EXPECT_EQ(table_[i].datalen, Allocated(files[i])) << files[i];
    }
    ASSERT_EQ(Backup(), 0);
    for (const char* name : {"zImage", "rd.gz", "vendor", "checksum.zelm"}) {
        EXPECT_SAME_BYTES(ReadTextFile(std::string(kVolume) + "/zelmb@ckup/" + name), before_.at(name)) << name;
    }
    ASSERT_EQ(Install(), 0);
    const Snapshot after = TakeSnapshot();
    EXPECT_SAME_BYTES(after.at("zImage"), PackageFile("zImage"));
    EXPECT_SAME_BYTES(after.at("rd.gz"), PackageFile("rd.bin"));  // under the partition's name
    EXPECT_SAME_BYTES(after.at("vendor"), PackageFile("vendor"));
    EXPECT_EQ(after.count("rd.bin"), 0u);
    EXPECT_EQ(after.at("checksum.zelm"), PackageLines({"zImage", "rd.gz", "vendor"}));
    EXPECT_EQ(ZELMBootVerifyPatch(kBootMountPoint), 0);
    EXPECT_TRUE(SyslogContains("updater:"));
    EXPECT_TRUE(SyslogContains("file [/tmp/bootmnt/rd.gz] process done."));

    ASSERT_EQ(Restore(), 0);
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
}

TEST_F(BootImages, PackageWithoutVendorLeavesItAlone) {
    MakePackage(false);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(table_[2].fneedupdate, 0);
    EXPECT_EQ(table_[2].datalen, Allocated(std::string(kBootMountPoint) + "/vendor"));
    ASSERT_EQ(Backup(), 0);
    EXPECT_FALSE(fs::exists(std::string(kVolume) + "/zelmb@ckup/vendor"));
    ASSERT_EQ(Install(), 0);
    EXPECT_SAME_BYTES(TakeSnapshot().at("vendor"), before_.at("vendor"));
    // The new list holds only the lines of the images installed.
    EXPECT_EQ(TakeSnapshot().at("checksum.zelm"), PackageLines({"zImage", "rd.gz"}));
    ASSERT_EQ(Restore(), 0);
    EXPECT_TRUE(SyslogContains("Skip restoring [vendor]"));
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
}

TEST_F(BootImages, MissingRequiredImageStopsTheDecision) {
    for (const char* file : {"zImage", "rd.bin"}) {
        SCOPED_TRACE(file);
        MakePackage();
        fs::remove(std::string(kUpdateDir) + "/" + file);
        EXPECT_EQ(Init(), -1);
        EXPECT_TRUE(SyslogContains(std::string("Lake of ") + file + " for upgrade"));
    }
    // Without vendor on either side: nothing to update, nothing installed.
    MakePackage(false);
    fs::remove(std::string(kBootMountPoint) + "/vendor");
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(table_[2].datalen, 0);
}

TEST_F(BootImages, PackageListWithoutARowsLineFailsAtThatRow) {
    // The list has no "rd.gz" line: the kernel is already in when grep finds nothing.
    const std::string list = ReadTextFile(std::string(kUpdateDir) + "/checksum.zelm");
    std::string kept;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" rd.gz ") == std::string::npos) kept += line + "\n";
    }
    zelm::test::WriteTextFile(std::string(kUpdateDir) + "/checksum.zelm", kept);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    EXPECT_EQ(Install(), -1);
    EXPECT_TRUE(SyslogContains("Fail to get checksum. [/bin/grep -i -e 'rd.gz' 'checksum.zelm'"));
    EXPECT_SAME_BYTES(TakeSnapshot().at("zImage"), PackageFile("zImage"));
    EXPECT_SAME_BYTES(TakeSnapshot().at("rd.gz"), before_.at("rd.gz"));
    ASSERT_EQ(Restore(), 0);
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
}

TEST_F(BootImages, SmallUpdateKeepsThePartitionsList) {
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Install(1), 0);
    const Snapshot after = TakeSnapshot();
    EXPECT_SAME_BYTES(after.at("zImage"), PackageFile("zImage"));
    EXPECT_SAME_BYTES(after.at("rd.gz"), PackageFile("rd.bin"));
    EXPECT_EQ(after.at("checksum.zelm"), before_.at("checksum.zelm"));
}

TEST_F(BootImages, RestoreWithoutBackupsOrWithAFailingCopy) {
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Install(), 0);
    // The kernel's backup copy fails; the other rows are still restored.
    const auto kernelCopy = FileFault("/volume1/zelmb@ckup/zImage", Op::kOpen, 1, EIO, 0);
    ASSERT_TRUE(sim::faults::SetFileFaults({kernelCopy}));
    EXPECT_EQ(Restore(), -1);
    EXPECT_TRUE(sim::faults::FileRuleFired(0, kernelCopy));
    sim::faults::ClearFaults();
    EXPECT_TRUE(SyslogContains("Restore [zImage] fail, remove it from zelmboot"));
    Snapshot after = TakeSnapshot();
    EXPECT_SAME_BYTES(after.at("zImage"), PackageFile("zImage"));
    after.erase("zImage");
    Snapshot expected = before_;
    expected.erase("zImage");
    EXPECT_SAME_FILES(after, expected);

    // A row whose backup is missing: the new file goes.
    fs::remove(std::string(kVolume) + "/zelmb@ckup/vendor");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(Restore(), 0);
    EXPECT_EQ(TakeSnapshot().count("vendor"), 0u);
    EXPECT_TRUE(SyslogContains("Removing file [/tmp/bootmnt/vendor], result[0]"));
}

TEST_F(BootImages, FailedRequiredBackupStopsAndStaleBackupsGo) {
    // An earlier run left backups; this partition has no vendor and no list.
    fs::create_directories(std::string(kVolume) + "/zelmb@ckup");
    for (const char* name : {"vendor", "checksum.zelm", "zImage"}) {
        zelm::test::WriteTextFile(std::string(kVolume) + "/zelmb@ckup/" + name, "stale");
    }
    fs::remove(std::string(kBootMountPoint) + "/vendor");
    fs::remove(std::string(kBootMountPoint) + "/checksum.zelm");
    before_ = TakeSnapshot();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    EXPECT_FALSE(fs::exists(std::string(kVolume) + "/zelmb@ckup/vendor"));
    EXPECT_FALSE(fs::exists(std::string(kVolume) + "/zelmb@ckup/checksum.zelm"));
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(Restore(), 0);
    EXPECT_SAME_FILES(TakeSnapshot(), before_);

    // A required image that cannot be copied: -1, and nothing half-copied stays.
    const auto cpWrite = FileFault("/volume1/zelmb@ckup/", Op::kWrite, 2, ENOSPC, 0, "cp");
    ASSERT_TRUE(sim::faults::SetFileFaults({cpWrite}));
    EXPECT_EQ(Backup(), -1);
    EXPECT_TRUE(sim::faults::FileRuleFired(0, cpWrite));
    sim::faults::ClearFaults();
    EXPECT_TRUE(SyslogContains("fail to backup images. cp -f '/tmp/bootmnt/zImage'"));
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
    // Neither the earlier kernel backup nor a torn copy of it is left.
    const Snapshot backups = TakeSnapshot(std::string(kVolume) + "/zelmb@ckup");
    EXPECT_EQ(backups.count("zImage"), 0u) << Describe(backups);
    EXPECT_EQ(backups.count(".zImage.part"), 0u) << Describe(backups);
}

// The package brings a vendor image and its backup copy cannot be made. With
// one installed, a backup without it is no backup (a restore would delete
// the installed image); with none installed there is nothing to keep.
TEST_F(BootImages, OptionalBackupFailsOnlyWhenTheImageIsInstalled) {
    const std::string backupDir = std::string(kVolume) + "/zelmb@ckup";
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "vendor installed" : "no vendor installed");
        fs::remove_all(backupDir);
        if (!installed) fs::remove(std::string(kBootMountPoint) + "/vendor");
        const Snapshot partition = TakeSnapshot();
        ASSERT_EQ(Init(), 0);
        ASSERT_EQ(table_[2].fneedupdate, 1);
        zelm::test::ClearCapturedSyslog();
        const auto vendorCopy = FileFault(backupDir + "/.vendor.part", Op::kOpen, 1, EIO, 0, "cp");
        ASSERT_TRUE(sim::faults::SetFileFaults({vendorCopy}));

        EXPECT_EQ(Backup(), installed ? -1 : 0);
        // Without an installed image cp fails on its source, before the target.
        EXPECT_EQ(sim::faults::FileRuleFired(0, vendorCopy), installed);
        sim::faults::ClearFaults();
        EXPECT_EQ(SyslogContains("fail to backup images. cp -f '/tmp/bootmnt/vendor'"), installed);
        const Snapshot backups = TakeSnapshot(backupDir);
        EXPECT_EQ(backups.count("vendor") + backups.count(".vendor.part"), 0u) << Describe(backups);
        EXPECT_EQ(backups.count("zImage"), 1u) << Describe(backups);
        EXPECT_SAME_FILES(TakeSnapshot(), partition);
    }
}

TEST_F(BootImages, NothingMountedMeansNothingDone) {
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(umount2(kBootMountPoint, 0), 0);
    zelm::test::WriteTextFile(std::string(kBootMountPoint) + "/zImage", "bare directory");
    EXPECT_EQ(Backup(), -1);
    EXPECT_EQ(Install(), -1);
    EXPECT_EQ(Restore(), -1);
    EXPECT_TRUE(SyslogContains("nothing is mounted on [/tmp/bootmnt]"));
    EXPECT_EQ(ReadTextFile(std::string(kBootMountPoint) + "/zImage"), "bare directory");
    EXPECT_FALSE(fs::exists(std::string(kVolume) + "/zelmb@ckup"));
}

TEST_F(BootImages, VolumePathReachesNoShell) {
    const std::string volume = "/tmp/v'o;l$(touch /tmp/pwn)";
    fs::create_directories(volume);
    std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", volume.c_str());
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    EXPECT_SAME_BYTES(ReadTextFile(volume + "/zelmb@ckup/zImage"), before_.at("zImage"));
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(Restore(), 0);
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
    EXPECT_FALSE(fs::exists("/tmp/pwn"));
}

TEST_F(BootImages, ScratchListIsNeverWrittenThroughALink) {
    zelm::test::WriteTextFile("/tmp/victim", "keep\n");
    fs::remove(kBootScratchList);
    ASSERT_EQ(symlink("/tmp/victim", kBootScratchList), 0);
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Install(), 0);
    EXPECT_EQ(ReadTextFile("/tmp/victim"), "keep\n");
    EXPECT_EQ(ReadTextFile(kBootScratchList), PackageLines({"zImage", "rd.gz", "vendor"}));
}

TEST_F(BootImages, KernelTooLargeForThePartition) {
    PutPackageFile("zImage", sim::PatternImage("huge kernel", 500 * 1024));
    ASSERT_EQ(sim::WriteCksumList(kUpdateDir, {{"zImage", ""}, {"rd.bin", "rd.gz"}, {"vendor", ""}}, true), "");
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    EXPECT_EQ(Install(), -1);
    EXPECT_TRUE(SyslogContains("fail to install patch."));
    ASSERT_EQ(Restore(), 0);
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
}

// The new list cannot be copied in (cp cannot open it, not even after
// removing it, as -f makes it try): the line's reason is not one an earlier
// call left, as nothing of system()'s own failed.
TEST_F(BootImages, FailedListCopyLogsNoEarlierErrno) {
    ASSERT_EQ(Init(), 0);
    ASSERT_TRUE(sim::faults::SetFileFaults(
        {FileFault(std::string(kBootMountPoint) + "/checksum.zelm", Op::kOpen, 1, EROFS, 0, "cp")}));
    errno = ENOENT;
    EXPECT_EQ(Install(), -1);
    EXPECT_GE(sim::faults::WatchedFileCalls(0), 1u);
    EXPECT_EQ(zelm::test::SyslogMessagesMatching(
                  R"(updater:\d+ Cmd \[/bin/cp -f '/tmp/checksum.zelm.tmp' '/tmp/bootmnt/checksum.zelm'\] fail, )"
                  R"(ret = -1 \[Success\])")
                  .size(),
              1u);
}

TEST_F(BootImages, VerifyFailsOnAChangedImage) {
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Backup(), 0);
    ASSERT_EQ(Install(), 0);
    std::string kernel = PackageFile("zImage");
    kernel[100] ^= 0x40;
    zelm::test::WriteTextFile(std::string(kBootMountPoint) + "/zImage", kernel);
    EXPECT_EQ(ZELMBootVerifyPatch(kBootMountPoint), -1);
    EXPECT_TRUE(SyslogContains("ZELMBootVerifyPatch("));
    EXPECT_TRUE(SyslogContains("): fail to copy checksum file."));
}

}  // namespace
}  // namespace emmc_test

namespace emmc_test {
namespace {

TEST_F(BootImages, FullVolumeAndReadOnlyPartition) {
    ASSERT_EQ(Init(), 0);
    // A full volume: the backup fails, leaving no torn copy, the partition untouched.
    ASSERT_NE(system("dd if=/dev/zero of=/volume1/fill bs=64k >/dev/null 2>&1"), -1);
    EXPECT_EQ(Backup(), -1);
    for (const auto& [name, bytes] : TakeSnapshot(std::string(kVolume) + "/zelmb@ckup")) {
        EXPECT_FALSE(name.ends_with(".part")) << name;
    }
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
    fs::remove("/volume1/fill");
    ASSERT_EQ(Backup(), 0);

    // A partition remounted read-only: the install fails and changes nothing.
    ASSERT_EQ(mount(nullptr, kBootMountPoint, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(Install(), -1);
    ASSERT_EQ(mount(nullptr, kBootMountPoint, nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
    EXPECT_SAME_FILES(TakeSnapshot(), before_);
}

}  // namespace
}  // namespace emmc_test
