// What the eMMC boot-image tests share: the boot partition ("/dev/sda4",
// ext2) mounted at "/tmp/bootmnt" with an installed kernel, ramdisk, vendor
// image and their checksum list; an update package with new images and the package maker's
// checksum list (the ramdisk listed as "rd.gz"); the target volume (ext4); and
// snapshots of the partition's every file.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "sim/appliance/boot_partition.h"
#include "sim/appliance/cksum_list.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/tools.h"
#include "sim/devices/control.h"
#include "support/sim.h"
#include "updater/emmc.h"
#include "updater/settings.h"

namespace emmc_test {

namespace fs = std::filesystem;

inline constexpr char kUpdateDir[] = "/tmp/upd";
inline constexpr char kVolume[] = "/volume1";

// The boot partition's files by name, with their bytes (directories as "<dir>").
using Snapshot = std::map<std::string, std::string>;

// Names only, for a failure message that a test can read.
inline std::string Describe(const Snapshot& files) {
    std::string text;
    for (const auto& [name, bytes] : files) text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return text;
}

// Same files, same bytes; only the names are printed when they differ.
#define EXPECT_SAME_FILES(a, b) EXPECT_TRUE((a) == (b)) << Describe(a) << "\n  vs " << Describe(b)
#define EXPECT_SAME_BYTES(a, b) EXPECT_TRUE((a) == (b)) << #a " differs from " #b

inline Snapshot TakeSnapshot(const std::string& dir = kBootMountPoint) {
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().string().substr(dir.size() + 1);
        files[name] = entry.is_directory() ? "<dir>" : zelm::test::ReadTextFile(entry.path());
    }
    return files;
}

class BootImages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim::InstallTools(), "");
        zelm::test::WriteTextFile("/etc.defaults/VERSION",
                                  "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"2\"\n"
                                  "productversion=\"6.2.3\"\nbuildnumber=\"25556\"\n");
        zelm::test::WriteTextFile("/etc.defaults/zelminfo.conf", "unique=\"zelm_armada_z9\"\nsupport_emmc_boot=\"yes\"\n");
        MakePackage();
        MountBootPartition();
        std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", kVolume);
        std::snprintf(gszUpdaterDir, sizeof gszUpdaterDir, "%s", kUpdateDir);
        ASSERT_EQ(chdir(kUpdateDir), 0);
        std::copy(std::begin(UPDT_BOOT_PATCH_TABLE), std::end(UPDT_BOOT_PATCH_TABLE), table_);
        before_ = TakeSnapshot();
        zelm::test::ClearCapturedSyslog();
    }

    void TearDown() override {
        if (chdir("/") != 0) ADD_FAILURE() << "chdir /";
        sim::faults::ClearFaults();
    }

    // The eMMC boot partition: ext2 at "/dev/sda4", small enough that an
    // image too large for it runs out of room; the target volume: ext4.
    void MountBootPartition() {
        const std::vector<sim::BootFile> old = {{"zImage", sim::PatternImage("old kernel", 120 * 1024)},
                                                {"rd.gz", sim::PatternImage("old ramdisk", 80 * 1024)},
                                                {"vendor", sim::PatternImage("old vendor", 2000)}};
        ASSERT_EQ(sim::BuildBootPartition({.files = old, .mountPoint = kBootMountPoint}, &boot_), "");
        ASSERT_EQ(sim::BuildDisk({.node = "/dev/md2", .sizeBytes = 8 * 1024 * 1024, .fs = sim::DiskFs::kExt4,
                                  .mountPoint = kVolume}),
                  "");
    }

    static void PutPackageFile(const std::string& name, const std::string& bytes) {
        zelm::test::WriteTextFile(std::string(kUpdateDir) + "/" + name, bytes);
    }

    // The package: new images and its list, which also names other files.
    void MakePackage(bool withVendor = true) {
        fs::remove_all(kUpdateDir);
        PutPackageFile("VERSION",
                       "unique=\"zelm_armada_z9\"\nmajorversion=\"7\"\nminorversion=\"0\"\nbuildphase=\"1\"\n"
                       "productversion=\"7.0\"\nbuildnumber=\"41890\"\nextractsize=5000\npackageextractsize=\"3000\"\n"
                       "indexdbextractsize=\"12\"\nzelmhdpackimgextractsize=\"900\"\n");
        PutPackageFile("zImage", sim::PatternImage("new kernel", 150 * 1024));
        PutPackageFile("rd.bin", sim::PatternImage("new ramdisk", 90 * 1024));
        PutPackageFile("hda1.tgz", sim::PatternImage("system", 10 * 1024));
        std::vector<sim::CksumEntry> entries = {{"zImage", ""}, {"rd.bin", "rd.gz"}, {"hda1.tgz", ""}, {"VERSION", ""}};
        if (withVendor) {
            PutPackageFile("vendor", sim::PatternImage("new vendor", 3000));
            entries.push_back({"vendor", ""});
        }
        ASSERT_EQ(sim::WriteCksumList(kUpdateDir, entries, true), "");
        ASSERT_EQ(chdir(kUpdateDir), 0);  // the update runs in its directory
    }

    // The package list's lines for the given partition names, in list order.
    static std::string PackageLines(const std::vector<std::string>& names) {
        std::string lines;
        std::istringstream in(zelm::test::ReadTextFile(std::string(kUpdateDir) + "/checksum.zelm"));
        for (std::string line; std::getline(in, line);) {
            for (const auto& name : names) {
                if (line.find(" " + name + " ") != std::string::npos) lines += line + "\n";
            }
        }
        return lines;
    }

    static std::string PackageFile(const std::string& name) {
        return zelm::test::ReadTextFile(std::string(kUpdateDir) + "/" + name);
    }

    int Init() { return ZELMBootInitPatch(table_, kBootPatchRows); }
    int Backup() { return ZELMBootBackupPatch(table_, kBootPatchRows); }
    int Install(int fSmall = 0) { return ZELMBootInstallPatch(table_, kBootPatchRows, fSmall); }
    int Restore() { return ZELMBootRestorePatch(table_, kBootPatchRows); }

    UPDT_PATCH_INFO table_[kBootPatchRows] = {};
    Snapshot before_;
    sim::Disk boot_;
};

}  // namespace emmc_test
