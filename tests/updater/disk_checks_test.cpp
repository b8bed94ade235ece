// The two short modes that answer a question and change nothing: the
// recovery-patch check (-a) and the disk check of a network install (-d),
// run as the real program, and the mount helpers they share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/proc.h"
#include "sim/appliance/cksum_list.h"
#include "sim/appliance/disk.h"
#include "sim/appliance/tools.h"
#include "support/sim.h"
#include "updater/progress.h"
#include "updater/settings.h"
#include "updater/system_partition.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Its existence marks an installed system; SetUp removes it so every test starts as a network
// install unless it creates it again.
constexpr char kInstalledMarker[] = "/initrd";
constexpr char kPackageDir[] = "/volume1/pkg";

// Package VERSION text for `build`; withUnique false drops the unique line, which the "package
// without unique" case relies on.
std::string VersionFile(int build, bool withUnique = true) {
    return std::string(withUnique ? "unique=\"zelm_armada_z9\"\n" : "") +
           "majorversion=\"7\"\nminorversion=\"0\"\nbuildphase=\"1\"\nproductversion=\"7.0\"\n"
           "buildnumber=\"" + std::to_string(build) + "\"\nextractsize=\"100\"\npackageextractsize=\"10\"\n"
           "indexdbextractsize=\"1\"\nzelmhdpackimgextractsize=\"1\"\n";
}

// The program's exit status (255 for -1).
int RunUpdater(std::vector<const char*> args) {
    // Argument zero is the program path, followed by the given arguments and the nullptr
    // terminator the argument list needs.
    std::vector<const char*> argv = {ZELM_UPDATER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    return KWORCProcExecv(ZELM_UPDATER_PATH, argv.data(), 1);
}

bool Mounted(const char* path) {
    FS_INFO* info = nullptr;
    // Only a return of 1 counts as mounted; any other result, failures included, counts as not
    // mounted, and info is freed either way.
    const bool mounted = ZELMFSInfoGet(path, &info) == 1;
    FSInfoFree(info);
    return mounted;
}

class DiskChecks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim::InstallTools(), "");
        rmdir(kInstalledMarker);  // a network install unless a test says otherwise
        // Starts each test with an empty capture so SyslogContains sees only this test's lines.
        zelm::test::ClearCapturedSyslog();
    }

    // The system partition "/dev/sda1" holding a system of `build` (none: a blank disk).
    static void SystemDisk(int build) {
        const std::string tree = "/tmp/sysroot";
        // The tree is wiped on each call so a blank disk (build 0) carries no VERSION left from an
        // earlier case.
        fs::remove_all(tree);
        fs::create_directories(tree);
        if (build > 0) {
            WriteTextFile(tree + "/etc.defaults/VERSION",
                          "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"2\"\nproductversion=\"6.2\"\n"
                          "buildnumber=\"" + std::to_string(build) + "\"\n");
            WriteTextFile(tree + "/etc.defaults/zelminfo.conf", "unique=\"zelm_armada_z9\"\n");
        }
        // A 4 MiB ext4 image filled from the tree; each call replaces whatever system partition an
        // earlier one built.
        ASSERT_EQ(sim::BuildDisk({.node = "/dev/sda1", .sizeBytes = 4 * 1024 * 1024, .fs = sim::DiskFs::kExt4,
                                  .populateFrom = tree}),
                  "");
    }
};

TEST_F(DiskChecks, DiskCheckAnswersForTheSystemOnDiskAndUnmounts) {
    struct Case {
        const char* what;
        // -1 skips SystemDisk, which is why that case must run before any case that builds the
        // partition.
        int diskBuild;             // 0: blank disk; -1: no system partition at all
        const char* version;       // package VERSION; nullptr: none
        int exitStatus;
    };
    // 41890 matches the disk's build, 41000 is older, and 42000 has no unique line.
    const std::string same = VersionFile(41890), older = VersionFile(41000), noUnique = VersionFile(42000, false);
    const Case cases[] = {
        {"no system partition", -1, same.c_str(), 5},  // first: the others make one
        {"blank disk, no package", 0, nullptr, 0},
        {"same build", 41890, same.c_str(), 0},
        {"older package", 41890, older.c_str(), 10},
        {"package without unique", 41890, noUnique.c_str(), 9},
        {"no package", 41890, nullptr, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The package directory is rebuilt empty each case so a VERSION from the previous case
        // does not linger.
        fs::remove_all(kPackageDir);
        fs::create_directories(kPackageDir);
        if (c.version != nullptr) WriteTextFile(std::string(kPackageDir) + "/VERSION", c.version);
        if (c.diskBuild >= 0) SystemDisk(c.diskBuild);
        EXPECT_EQ(RunUpdater({"-d", kPackageDir}), c.exitStatus);
        // Whatever the exit status, every case must leave /tmpRoot unmounted and no progress file
        // behind.
        EXPECT_FALSE(Mounted(kTmpRoot));
        EXPECT_FALSE(fs::exists(kProgressFile));
    }
    // Logged by the first case, the only one run with no system partition.
    EXPECT_TRUE(SyslogContains("fail to mount root partition at /tmpRoot"));
    // -d wins over -a (whose root holds no copy and would fail).
    WriteTextFile(std::string(kPackageDir) + "/VERSION", same);
    // With both -d and -a given, the disk check decides the status: 0 for the matching build.
    EXPECT_EQ(RunUpdater({"-d", kPackageDir, "-a", "/mnt"}), 0);
}

TEST_F(DiskChecks, RecoveryCheckVerifiesTheCopyBelowTheRoot) {
    // -a gets the root; the copy it verifies lies in root + "/.zelm/patch", as the logged path for
    // /mnt/nothing shows.
    const std::string dir = "/mnt/root/.zelm/patch";
    fs::create_directories(dir);
    WriteTextFile(dir + "/zImage", std::string(5000, 'k'));
    WriteTextFile(dir + "/VERSION", VersionFile(41890));
    ASSERT_EQ(sim::WriteCksumList(dir, {{"zImage", ""}, {"VERSION", ""}}, false), "");
    for (bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed system" : "network install");
        // Each check runs once as an installed system and once as a network install; the results
        // must not differ.
        if (installed) mkdir(kInstalledMarker, 0755); else rmdir(kInstalledMarker);
        EXPECT_EQ(RunUpdater({"-a", "/mnt/root"}), 0);
        EXPECT_EQ(RunUpdater({"-a", "/mnt/root", "-p"}), 0) << "-a wins over -p";
        EXPECT_EQ(RunUpdater({"-a", "/mnt/nothing"}), 255);
        EXPECT_FALSE(fs::exists(kProgressFile));
    }
    EXPECT_TRUE(SyslogContains("fail to verify recover patch at /mnt/nothing/.zelm/patch"));

    // Every byte counts: one changed byte anywhere in the file, and no list at all.
    std::string kernel(5000, 'k');
    // Same length with one byte changed gives 255; writing the original back gives 0 again, so the
    // failure came from that byte alone.
    kernel[4321] = 'K';
    WriteTextFile(dir + "/zImage", kernel);
    EXPECT_EQ(RunUpdater({"-a", "/mnt/root"}), 255);
    WriteTextFile(dir + "/zImage", std::string(5000, 'k'));
    EXPECT_EQ(RunUpdater({"-a", "/mnt/root"}), 0);
    // With the checksum list removed, verification fails even though the files are intact.
    fs::remove(dir + "/checksum.zelm");
    EXPECT_EQ(RunUpdater({"-a", "/mnt/root"}), 255);
}

TEST_F(DiskChecks, MountRootMountsOnceAndUnmountFollowsTheKindOfRun) {
    SystemDisk(41890);
    EXPECT_EQ(UPDTMountRoot("/dev/sda1"), 0);
    EXPECT_TRUE(Mounted(kTmpRoot));
    EXPECT_FALSE(SyslogContains("already mounted"));
    // A second mount of the same device returns 0 and logs "already mounted" instead of mounting
    // again.
    EXPECT_EQ(UPDTMountRoot("/dev/sda1"), 0);
    EXPECT_TRUE(SyslogContains("already mounted. dev=/dev/sda1, path=/tmpRoot"));
    EXPECT_NE(UPDTMountRoot("/dev/nothing"), 0);
    EXPECT_TRUE(SyslogContains("mount root partition failed. devPath=/dev/nothing, path=/tmpRoot"));
    EXPECT_EQ(UPDTUmount(kTmpRoot), 0);
    EXPECT_FALSE(Mounted(kTmpRoot));

    // umount is replaced by a scripted tool exiting with 3, and UPDTUmount passes that status
    // back.
    zelm::test::InstallScriptedTool("/bin/umount", "", 3);
    // gfNetworkInstall picks umount's option: -f while it is set and -R while it is clear, as the
    // recorded argv below shows.
    gfNetworkInstall = 1;
    EXPECT_EQ(UPDTUmount("/tmpRoot"), 3);
    gfNetworkInstall = 0;
    // A path with a blank and a semicolon must reach umount as a single argument, unsplit and
    // uninterpreted.
    EXPECT_EQ(UPDTUmount("/a b;x"), 3);
    EXPECT_EQ(zelm::test::ScriptedToolArgv("umount"),
              (std::vector<std::vector<std::string>>{{"-f", "/tmpRoot"}, {"-R", "/a b;x"}}));
}

}  // namespace
