// What the post-action tests share: an installed system, the system
// partition "/dev/sda1" (ext4, unmounted), the target volume "/volume1"
// (ext4) holding the sample package in "mev@lo", and readers of what the
// post-action leaves on the volume, in the update directory and in
// "/.zelm/patch".
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "sim/appliance/disk.h"
#include "sim/appliance/files.h"
#include "sim/appliance/identity.h"
#include "sim/appliance/package.h"
#include "sim/appliance/run.h"
#include "sim/appliance/tools.h"
#include "sim/devices/control.h"
#include "support/sim.h"
#include "updater/modes.h"
#include "updater/progress.h"
#include "updater/settings.h"
#include "updater/staging.h"
#include "updater/system_partition.h"
#include "updater/version.h"

namespace staging_test {

namespace fs = std::filesystem;

inline constexpr char kVolume[] = "/volume1";
inline constexpr char kUpdateDir[] = "/volume1/mev@lo";
inline constexpr char kSysDevice[] = "/dev/sda1";
inline constexpr char kCopyMount[] = "/mnt/sys";  // where a test looks at the system partition

// Every file below dir by relative name with its bytes (directories as "<dir>").
using Tree = std::map<std::string, std::string>;

// Returns an empty tree when dir does not exist. Keys are paths relative to dir, such as
// "packages/a", and std::map keeps them sorted, so two trees compare equal exactly when they hold
// the same names with the same bytes.
inline Tree ReadTree(const std::string& dir) {
    Tree files;
    std::error_code error;
    if (!fs::exists(dir, error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // Directories get the marker "<dir>" instead of bytes, so an empty directory still shows
        // up as an entry.
        files[name] = entry.is_directory() ? "<dir>" : zelm::test::ReadTextFile(entry.path());
    }
    return files;
}

// Joins the names with a trailing space after each one, for use in assertion messages.
inline std::string Names(const Tree& tree) {
    std::string text;
    for (const auto& [name, bytes] : tree) text += name + " ";
    return text;
}

// Counts the path as mounted only when the lookup returns 1. The info is freed whether or not the
// lookup succeeded.
inline bool Mounted(const char* path) {
    FS_INFO* info = nullptr;
    const bool mounted = ZELMFSInfoGet(path, &info) == 1;
    FSInfoFree(info);
    return mounted;
}

// Pids of this sandbox's processes named `comm`.
inline std::vector<pid_t> ProcessesNamed(const std::string& comm) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Skips /proc entries that are not all digits, such as "self", so only process directories
        // are read.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = zelm::test::ReadTextFile(entry.path() / "comm");
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text == comm) pids.push_back(std::stoi(name));
    }
    return pids;
}

// Children of this process not yet reaped (zombies included).
inline std::vector<pid_t> ChildrenLeft() {
    std::vector<pid_t> children;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = zelm::test::ReadTextFile(entry.path() / "stat");
        // The command name in stat is in parentheses and may itself contain spaces or ')', so the
        // last ')' is searched for. For "123 (xz) S 456 ...", the text two characters past it is
        // "S 456 ...", which gives state "S" and ppid "456".
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, ppid;
        fields >> state >> ppid;
        if (ppid == self) children.push_back(std::stoi(name));
    }
    return children;
}

// SetUp builds the disks and the package, tests run PostAction, and the static readers then
// inspect the volume, the update directory and the system partition. Subclasses change SystemFlags
// or Spec to vary the setup.
class Staging : public testing::Test {
protected:
    // Per test, before SetUp: the feature flags are read once per process.
    struct Flags {
        bool dualHead = false;
        bool usbtrove = false;
    };
    virtual Flags SystemFlags() const { return {}; }
    virtual sim::PackageSpec Spec() const {
        sim::PackageSpec spec;
        spec.dir = kUpdateDir;
        spec.systemBytes = 2 * 1024 * 1024;
        return spec;
    }

    void SetUp() override {
        ASSERT_EQ(sim::InstallTools(), "");
        const Flags flags = SystemFlags();
        // The flags are written into the config before the layout is built, and the usbtrove line
        // is added only when that flag is set.
        zelm::test::WriteTextFile("/etc.defaults/zelminfo.conf",
                                  std::string("unique=\"zelm_armada_z9\"\n") + (flags.usbtrove ? "usbtrove=\"yes\"\n" : ""));
        ASSERT_EQ(sim::LayOutDualHead(flags.dualHead), "");
        // The 24 MiB system partition stays unmounted, while the 96 MiB volume is mounted at
        // kVolume so the package can be built on it.
        ASSERT_EQ(sim::BuildDisk({.node = kSysDevice, .sizeBytes = 24 * 1024 * 1024, .fs = sim::DiskFs::kExt4}), "");
        ASSERT_EQ(sim::BuildDisk({.node = "/dev/md2", .sizeBytes = 96 * 1024 * 1024, .fs = sim::DiskFs::kExt4,
                                  .mountPoint = kVolume}),
                  "");
        MakePackage(Spec());
        // These point the updater's globals at this volume and update directory. Removing the
        // progress file and clearing the captured syslog means a test sees only what its own run
        // writes.
        std::snprintf(gszVolumePath, sizeof gszVolumePath, "%s", kVolume);
        std::snprintf(gszUpdaterDir, sizeof gszUpdaterDir, "%s", kUpdateDir);
        gfNetworkInstall = 0;
        unlink(kProgressFile);
        zelm::test::ClearCapturedSyslog();
    }

    void TearDown() override {
        sim::faults::ClearFaults();
        (void)!chdir("/");
    }

    void MakePackage(const sim::PackageSpec& spec) {
        // Changes to "/" before rebuilding the package so the working directory is not inside the
        // update directory while it is being remade, then enters that directory once it exists.
        ASSERT_EQ(chdir("/"), 0);
        ASSERT_EQ(sim::MakePackage(spec, &package_), "");
        ASSERT_EQ(chdir(kUpdateDir), 0);
        int err = 0;
        // On failure, err is printed with the assertion. patch_ and packageTree_ are refreshed on
        // each call, so later comparisons use this package.
        ASSERT_EQ(UPDTGetPatchVersion(kUpdateDir, &patch_, &err), 0) << err;
        packageTree_ = ReadTree(kUpdateDir);
    }

    int PostAction(bool alwaysDecompress = true) {
        UpdateOptions opts;
        opts.fAlwaysDecompress = alwaysDecompress;
        return UPDTPostAction(opts, &patch_);
    }

    // The system-migration copy as it is on the system partition now.
    static Tree MigrationCopy(const char* suffix = "") {
        fs::create_directories(kCopyMount);
        // A failed mount returns the single key "<unmountable>" rather than an empty tree, so it
        // cannot pass for "no copy". The mount is read-only and is undone before returning.
        if (sim::RunProgram({"/bin/mount", "-o", "ro", kSysDevice, kCopyMount}) != "") return {{"<unmountable>", ""}};
        Tree tree = ReadTree(std::string(kCopyMount) + kMigrationCopyDir + suffix);
        sim::RunProgram({"/bin/umount", kCopyMount});
        return tree;
    }

    // What the volume holds besides the update directory and the file system's own entries.
    static Tree Staged() {
        Tree tree;
        for (const auto& entry : fs::directory_iterator(kVolume)) {
            const std::string name = entry.path().filename();
            // Reads only the top level, leaving out the update directory, lost+found and the
            // ".sim-filler" entries.
            if (name == "mev@lo" || name == "lost+found" || name.starts_with(".sim-filler")) continue;
            tree[name] = entry.is_directory() ? "<dir>" : zelm::test::ReadTextFile(entry.path());
        }
        return tree;
    }

    // The system archive as it unpacks.
    std::string UnpackedArchive() const {
        const std::string copy = "/tmp/unpacked.xz";
        // xz -d removes the .xz suffix and deletes its input, so it works on a copy: the package's
        // archive stays in place and the output lands in /tmp/unpacked.
        fs::copy_file(std::string(kUpdateDir) + "/hda1.tgz", copy, fs::copy_options::overwrite_existing);
        EXPECT_EQ(sim::RunProgram({"/usr/bin/xz", "-d", "-f", copy}), "");
        std::string bytes = zelm::test::ReadTextFile("/tmp/unpacked");
        fs::remove("/tmp/unpacked");
        return bytes;
    }

    sim::Package package_;
    // Filled by UPDTGetPatchVersion in MakePackage. Tests may change it, for example setting
    // extractsize to 0, before calling PostAction.
    UPDT_PATCH_VERSION patch_{};
    // A snapshot of the update directory taken right after the package is made, which tests
    // compare with what the post-action leaves.
    Tree packageTree_;
};

}  // namespace staging_test
