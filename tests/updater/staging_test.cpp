// The post-action: the system-migration copy in "/.zelm/patch", the system
// archive with its one-line list, the moves, and the clean-up of a failed
// run, on a real ext4 volume with real xz, cp, mv and grep.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sstream>
#include <thread>

#include "platform/cksum.h"
#include "platform/proc.h"
#include "sim/appliance/free_room.h"
#include "sim/appliance/identity.h"
#include "staging_fixture.h"
#include "updater/result_codes.h"

namespace staging_test {
namespace {

using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;

// The package's files without what the post-action moves.
Tree Without(Tree tree, const std::vector<std::string>& prefixes) {
    for (auto it = tree.begin(); it != tree.end();) {
        bool drop = false;
        for (const auto& prefix : prefixes) drop = drop || it->first == prefix || it->first.starts_with(prefix + "/");
        it = drop ? tree.erase(it) : std::next(it);
    }
    return tree;
}

// Files below "packages/" of the update directory as the volume's "ZelmUpgradePackages" holds them.
Tree Under(const Tree& tree, const std::string& dir) {
    Tree inside;
    for (const auto& [name, bytes] : tree) {
        if (name.starts_with(dir + "/")) inside[name.substr(dir.size() + 1)] = bytes;
    }
    return inside;
}

TEST_F(Staging, FullUpdateStagesTheArchiveItsListAndThePackage) {
    const std::string unpacked = UnpackedArchive();
    const std::string archive = packageTree_.at("hda1.tgz");
    struct Case {
        const char* what;
        bool alwaysDecompress;
        uint64_t freeKB;  // 0: the volume as it is
        const char* staged;
    } const cases[] = {
        {"-x", true, 0, "ZelmUpgrade.tar"},
        {"room to decompress", false, 0, "ZelmUpgrade.tar"},
        {"-x without room still decompresses", true, 12000, "ZelmUpgrade.tar"},
        {"no room: moved", false, 12000, "ZelmUpgrade.tar.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakePackage(Spec());
        for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
        if (c.freeKB > 0) {
            ASSERT_EQ(sim::SetFreeKB(kVolume, c.freeKB), "");
        } else {
            for (const auto& entry : fs::directory_iterator(kVolume)) {
                if (entry.path().filename().string().starts_with(".sim-filler")) fs::remove(entry.path());
            }
        }
        ASSERT_EQ(PostAction(c.alwaysDecompress), UPDT_OK);
        const Tree staged = Staged();
        EXPECT_EQ(staged.count("ZelmUpgrade.tar") + staged.count("ZelmUpgrade.tar.gz"), 1u) << Names(staged);
        ASSERT_EQ(staged.count(c.staged), 1u) << Names(staged);
        EXPECT_TRUE(staged.at(c.staged) == (std::string(c.staged).ends_with(".gz") ? archive : unpacked));
        // One line naming the archive, no trailer, and it verifies.
        const std::string list = staged.at("checksum.zelm");
        std::istringstream fields(list);
        std::string crc, size, name;
        fields >> crc >> size >> name;
        EXPECT_EQ(name, c.staged);
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
        EXPECT_EQ(ZELMCksumFileVerify(kVolume, 0), 0) << list;
        // The packages, databases and tool moved, byte for byte.
        EXPECT_TRUE(ReadTree(std::string(kVolume) + "/ZelmUpgradePackages") == Under(packageTree_, "packages"));
        EXPECT_TRUE(staged.at("ZelmUpgradeIndexdb.txz") == packageTree_.at("indexdb.txz"));
        EXPECT_TRUE(staged.at("ZelmUpgradeZelmhdpackImg.txz") == packageTree_.at("zelmhdpack_img.txz"));
        EXPECT_TRUE(staged.at("sas_fw_upgrade_tool") == packageTree_.at("sas_fw_upgrade_tool"));
        const std::vector<std::string> moved = {"packages", "indexdb.txz", "zelmhdpack_img.txz", "sas_fw_upgrade_tool"};
        const std::vector<std::string> movedWithArchive = {"packages", "indexdb.txz", "zelmhdpack_img.txz",
                                                           "sas_fw_upgrade_tool", "hda1.tgz"};
        EXPECT_TRUE(ReadTree(kUpdateDir) ==
                    Without(packageTree_, std::string(c.staged).ends_with(".gz") ? movedWithArchive : moved))
            << Names(ReadTree(kUpdateDir));
        EXPECT_EQ(ReadTextFile(kProgressFile).substr(0, 5), "C:70:");
        EXPECT_FALSE(Mounted(kTmpRoot));
    }
}

TEST_F(Staging, NoRoomToDecompressMovesTheArchive) {
    const std::string archive = packageTree_.at("hda1.tgz");
    // Need: the four sizes plus the headroom; one KB short of it.
    const int64_t need = patch_.extractsize + patch_.packageextractsize + patch_.indexdbextractsize +
                         patch_.zelmhdpackimgextractsize + 10240;
    ASSERT_EQ(sim::SetFreeKB(kVolume, static_cast<uint64_t>(need - 1)), "");
    ASSERT_EQ(PostAction(false), UPDT_OK);
    EXPECT_TRUE(SyslogContains("Require " + std::to_string(need) + " KB > free space"));
    EXPECT_TRUE(Staged().at("ZelmUpgrade.tar.gz") == archive);
    EXPECT_FALSE(fs::exists(std::string(kUpdateDir) + "/hda1.tgz"));
    // Exactly the need free: decompressed.
    MakePackage(Spec());
    fs::remove(std::string(kVolume) + "/ZelmUpgrade.tar.gz");
    fs::remove_all(std::string(kVolume) + "/ZelmUpgradePackages");
    ASSERT_EQ(sim::SetFreeKB(kVolume, static_cast<uint64_t>(need)), "");
    ASSERT_EQ(PostAction(false), UPDT_OK);
    EXPECT_TRUE(fs::exists(std::string(kVolume) + "/ZelmUpgrade.tar"));
}

TEST_F(Staging, MigrationCopyHoldsThePackageFilesAndPassesTheRecoveryCheck) {
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree copy = MigrationCopy();
    // Every regular file of the update directory but the archive, the databases, the list and the boot loader.
    for (const char* name : {"VERSION", "zImage", "rd.bin", "vendor", "sas_fw_upgrade_tool"}) {
        ASSERT_EQ(copy.count(name), 1u) << name << " in " << Names(copy);
        EXPECT_TRUE(copy.at(name) == packageTree_.at(name)) << name;
    }
    for (const char* name : {"hda1.tgz", "indexdb.txz", "zelmhdpack_img.txz", "RedBoot.msys", "packages"}) {
        EXPECT_EQ(copy.count(name), 0u) << name;
    }
    EXPECT_TRUE(SyslogContains("successfully backup image for System Migration in path (/tmpRoot/.zelm/patch)."));
    // The recovery check accepts it; one changed byte or no list and it does not.
    fs::create_directories(kCopyMount);
    ASSERT_EQ(sim::RunProgram({"/bin/mount", kSysDevice, kCopyMount}), "");
    const std::vector<const char*> check = {ZELM_UPDATER_PATH, "-a", kCopyMount, nullptr};
    EXPECT_EQ(KWORCProcExecv(ZELM_UPDATER_PATH, check.data(), 1), 0);
    const std::string zImage = std::string(kCopyMount) + kMigrationCopyDir + "/zImage";
    std::string bytes = ReadTextFile(zImage);
    bytes[bytes.size() / 3] ^= 1;
    zelm::test::WriteTextFile(zImage, bytes);
    EXPECT_EQ(KWORCProcExecv(ZELM_UPDATER_PATH, check.data(), 1), 255);
    fs::remove(std::string(kCopyMount) + kMigrationCopyDir + "/checksum.zelm");
    EXPECT_EQ(KWORCProcExecv(ZELM_UPDATER_PATH, check.data(), 1), 255);
    sim::RunProgram({"/bin/umount", kCopyMount});
}

TEST_F(Staging, PackageFileNamesNeverReachTheShellAsCode) {
    sim::PackageSpec spec = Spec();
    spec.extraFiles = {{"-rf", "dash"}, {"a b", "blank"}, {"x'y;z", "quote"}, {"$(touch x)", "subst"}};
    MakePackage(spec);
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree copy = MigrationCopy();
    for (const char* name : {"-rf", "a b", "x'y;z", "$(touch x)"}) {
        ASSERT_EQ(copy.count(name), 1u) << name << " in " << Names(copy);
        EXPECT_EQ(copy.at(name), packageTree_.at(name));
    }
    EXPECT_FALSE(fs::exists(std::string(kUpdateDir) + "/x"));
    EXPECT_FALSE(fs::exists("/x"));
    EXPECT_FALSE(fs::exists("/tmp/x"));
}

TEST_F(Staging, AFailedCopyKeepsThePreviousOneAndTheRunDecidesItsFate) {
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree first = MigrationCopy();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(UPDTMigrationCopyDrop(), 0) << "nothing was set aside: nothing to do";

    // A file without a line in the package's list fails the copy; the first stays whole.
    sim::PackageSpec spec = Spec();
    spec.seed = "second";
    MakePackage(spec);
    zelm::test::WriteTextFile(std::string(kUpdateDir) + "/unlisted", "not in the list");
    for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
    EXPECT_EQ(PostAction(), UPDT_OK) << "only a dual-head system fails on it";
    EXPECT_TRUE(SyslogContains("failed to get checksum, file(unlisted), Error[1]"));
    EXPECT_TRUE(MigrationCopy() == first);
    EXPECT_TRUE(MigrationCopy(".new").empty());
    EXPECT_EQ(UPDTMigrationCopyPutBack(), 0);
    EXPECT_TRUE(MigrationCopy() == first);

    // A good second copy replaces the first; put back, the first returns.
    fs::remove(std::string(kUpdateDir) + "/unlisted");
    MakePackage(spec);
    for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree second = MigrationCopy();
    EXPECT_FALSE(second == first);
    EXPECT_TRUE(MigrationCopy(".prev") == first);
    EXPECT_EQ(UPDTMigrationCopyPutBack(), 0);
    EXPECT_TRUE(MigrationCopy() == first);
    EXPECT_TRUE(MigrationCopy(".prev").empty());
    EXPECT_FALSE(Mounted(kTmpRoot));

    // And again; this time the run ends well and the first is dropped.
    spec.seed = "third";
    MakePackage(spec);
    for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree third = MigrationCopy();
    EXPECT_EQ(UPDTMigrationCopyDrop(), 0);
    EXPECT_TRUE(MigrationCopy() == third);
    EXPECT_TRUE(MigrationCopy(".prev").empty());
}

// The staged files with the volume's list cut to the archive's CRC, size
// and name: the sample after them is drawn afresh each time.
Tree WithoutSample(Tree staged) {
    if (staged.count("checksum.zelm") != 0) {
        std::istringstream fields(staged.at("checksum.zelm"));
        std::string crc, size, name;
        fields >> crc >> size >> name;
        staged["checksum.zelm"] = crc + " " + size + " " + name;
    }
    return staged;
}

TEST_F(Staging, EachCallKeepsItsOwnRecordWithoutADropBetween) {
    // The fixture's package as made, the same for every call of it.
    const std::string pristine = "/tmp/pristine-package";
    fs::copy(kUpdateDir, pristine, fs::copy_options::recursive);
    const UPDT_PATCH_VERSION patch = patch_;
    const auto restore = [&] {
        ASSERT_EQ(chdir("/"), 0);
        fs::remove_all(kUpdateDir);
        fs::copy(pristine, kUpdateDir, fs::copy_options::recursive);
        ASSERT_EQ(chdir(kUpdateDir), 0);
        patch_ = patch;
    };
    // What one call of it leaves.
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree single = MigrationCopy();
    const Tree singleStaged = WithoutSample(Staged());
    const Tree singleDir = ReadTree(kUpdateDir);
    // A call with another package replaces that copy and sets it aside; nothing ends it.
    sim::PackageSpec other = Spec();
    other.seed = "other";
    MakePackage(other);
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree otherCopy = MigrationCopy();
    ASSERT_TRUE(MigrationCopy(".prev") == single) << "no copy was set aside";

    // The fixture's package again, over what the call before staged.
    restore();
    zelm::test::ClearCapturedSyslog();
    ASSERT_EQ(PostAction(), UPDT_OK);
    EXPECT_FALSE(SyslogContains("failed to rename"));
    EXPECT_TRUE(MigrationCopy(".new").empty()) << Names(MigrationCopy(".new"));
    EXPECT_TRUE(MigrationCopy() == single);
    EXPECT_TRUE(WithoutSample(Staged()) == singleStaged) << Names(Staged());
    EXPECT_EQ(ZELMCksumFileVerify(kVolume, 0), 0);
    EXPECT_TRUE(ReadTree(kUpdateDir) == singleDir) << Names(ReadTree(kUpdateDir));
    // Put back, the copy this call replaced returns.
    EXPECT_EQ(UPDTMigrationCopyPutBack(), 0);
    EXPECT_TRUE(MigrationCopy() == otherCopy);
    EXPECT_TRUE(MigrationCopy(".prev").empty());
}

TEST_F(Staging, AnEndedCallLeavesNothingForALaterRollbackToPutBack) {
    ASSERT_EQ(PostAction(), UPDT_OK);
    ASSERT_EQ(UPDTMigrationCopyDrop(), 0);
    const std::string list = Staged().at("checksum.zelm");
    // A later run with another package rolls back before its own post-action:
    // the files staged before are stale, not this package's.
    sim::PackageSpec later = Spec();
    later.seed = "later";
    MakePackage(later);
    UPDTCleanUpgradeFiles();
    EXPECT_TRUE(ReadTree(kUpdateDir) == packageTree_) << Names(ReadTree(kUpdateDir));
    EXPECT_TRUE(Staged() == Tree({{"checksum.zelm", list}})) << Names(Staged());
}

TEST_F(Staging, SmallUpdatesStageOnlyTheCopyWhenAsked) {
    UpdateOptions opts;
    opts.fSmallUpdate = true;
    EXPECT_EQ(UPDTPostAction(opts, nullptr), UPDT_OK);
    EXPECT_TRUE(MigrationCopy().empty());
    EXPECT_TRUE(Staged().empty()) << Names(Staged());
    EXPECT_TRUE(ReadTree(kUpdateDir) == packageTree_);
    opts.fMigrationCopyOnSmall = true;
    EXPECT_EQ(UPDTPostAction(opts, nullptr), UPDT_OK);
    EXPECT_EQ(MigrationCopy().count("zImage"), 1u);
    EXPECT_TRUE(Staged().empty()) << Names(Staged());
}

TEST_F(Staging, APackageWithoutArchiveStillMovesItsPackages) {
    sim::PackageSpec spec = Spec();
    spec.systemArchive = false;
    MakePackage(spec);
    // An earlier run's packages are replaced, never nested.
    fs::create_directories(std::string(kVolume) + "/ZelmUpgradePackages/old");
    ASSERT_EQ(PostAction(), UPDT_OK);
    const Tree staged = Staged();
    EXPECT_EQ(staged.count("checksum.zelm"), 0u);
    EXPECT_EQ(staged.count("ZelmUpgrade.tar"), 0u);
    EXPECT_TRUE(ReadTree(std::string(kVolume) + "/ZelmUpgradePackages") == Under(packageTree_, "packages"));
}

// The decompressor, which some tests replace with a stand-in.
constexpr char kXzProgram[] = "/usr/bin/xz";

TEST_F(Staging, AFailedArchiveLeavesThePackageWholeAndNothingStaged) {
    struct Case {
        const char* what;
        bool kill;            // the decompressor is killed
        bool corrupt;         // "hda1.tgz" is no xz stream
    } const cases[] = {
        // The corrupt archive goes first: the killed case puts a stand-in in
        // the place of the real decompressor.
        {"corrupt archive", false, true},
        {"killed decompressor", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakePackage(Spec());
        // Leftovers of an earlier run are stale names: removed as well.
        zelm::test::WriteTextFile(std::string(kVolume) + "/ZelmUpgradeIndexdb.txz", "stale");
        if (c.corrupt) {
            std::string bytes = packageTree_.at("hda1.tgz");
            bytes[bytes.size() / 2] ^= 0x55;
            zelm::test::WriteTextFile(std::string(kUpdateDir) + "/hda1.tgz", bytes);
            packageTree_["hda1.tgz"] = bytes;
        }
        if (c.kill) {
            // A decompressor that dies by SIGKILL after part of its output,
            // every time: no race with an archive small enough to finish first.
            zelm::test::InstallScriptedTool(kXzProgram, "");
            zelm::test::ScriptedAnswer dies;
            dies.pattern = "*";
            dies.output = "part of the archive";
            dies.signal = SIGKILL;
            zelm::test::SetScriptedAnswers("xz", {dies});
        }
        EXPECT_EQ(PostAction(), UPDT_ERR_STAGE_ARCHIVE);
        EXPECT_TRUE(SyslogContains("Fail to move/extract hda1 and packages!!"));
        EXPECT_TRUE(Staged().empty()) << Names(Staged());
        EXPECT_TRUE(ReadTree(kUpdateDir) == packageTree_) << Names(ReadTree(kUpdateDir));
        EXPECT_TRUE(ChildrenLeft().empty());
        EXPECT_TRUE(ProcessesNamed("xz").empty());
        EXPECT_FALSE(Mounted(kTmpRoot));
    }
}

TEST_F(Staging, AFailedListPutsAMovedArchiveBack) {
    // The move path: the archive's only copy goes back where it came from.
    ASSERT_EQ(sim::SetFreeKB(kVolume, 12000), "");
    zelm::test::InstallScriptedTool(kCksumProgram, "", 1);
    EXPECT_EQ(PostAction(false), UPDT_ERR_STAGE_ARCHIVE);
    EXPECT_TRUE(SyslogContains("Failed to write checksum of /volume1/ZelmUpgrade.tar.gz under /volume1"));
    EXPECT_TRUE(Staged().empty()) << Names(Staged());
    EXPECT_TRUE(ReadTree(kUpdateDir) == packageTree_) << Names(ReadTree(kUpdateDir));
    // A checksum program that exits 0 but prints nothing is no list either.
    zelm::test::InstallScriptedTool(kCksumProgram, "", 0);
    EXPECT_EQ(PostAction(false), UPDT_ERR_STAGE_ARCHIVE);
    EXPECT_TRUE(Staged().empty()) << Names(Staged());
    EXPECT_TRUE(ReadTree(kUpdateDir) == packageTree_);
}

// Progress while decompressing: from "C" 0 towards at most 70, at least once a second.
class StagingProgress : public Staging {
protected:
    sim::PackageSpec Spec() const override {
        sim::PackageSpec spec = Staging::Spec();
        spec.systemBytes = 16 * 1024 * 1024;
        return spec;
    }
};

constexpr off_t kPauseAtBytes = 2 * 1024 * 1024;
constexpr char kRealXz[] = "/usr/bin/xz.real";
// Where a replaced decompressor writes its process group first thing.
constexpr char kDecompressorGroup[] = "/tmp/decompressor.group";
// Writes the first 2 MiB, pauses 2.5 s, then the rest: a decompressor that
// makes no progress for a while, at the same moment in every run.
constexpr char kPausedPipeline[] =
    "/usr/bin/xz.real \"$@\" | { dd bs=1M count=2 iflag=fullblock status=none; sleep 2.5; cat; }";

// Puts a script in the decompressor's place that records its process group
// and runs `body`, which finds the real decompressor at kRealXz.
void ReplaceDecompressor(const std::string& body) {
    if (!fs::exists(kRealXz)) {
        ASSERT_EQ(rename(kXzProgram, kRealXz), 0);
    }
    zelm::test::WriteTextFile(kXzProgram, std::string("#!/bin/sh\n") + "cut -d' ' -f5 /proc/$$/stat > " +
                                              kDecompressorGroup + "\n" + body + "\n");
    ASSERT_EQ(chmod(kXzProgram, 0755), 0);
}

void PauseDecompressor() {
    ReplaceDecompressor(kPausedPipeline);
}

TEST_F(StagingProgress, ClimbsTowardsSeventyAndKeepsBeatingWhileTheChildIsStopped) {
    PauseDecompressor();
    for (const bool zeroExtract : {false, true}) {
        SCOPED_TRACE(zeroExtract ? "extractsize 0" : "real extractsize");
        MakePackage(Spec());
        for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
        if (zeroExtract) patch_.extractsize = 0;
        unlink(kProgressFile);
        std::atomic<bool> done{false};
        std::vector<std::pair<int, std::string>> seen;  // (ms, progress text)
        std::thread watcher([&] {
            const auto start = std::chrono::steady_clock::now();
            // The decompressor pauses for 2.5 s once 2 MiB are out (see PauseDecompressor).
            bool stopped = false, resumed = false;
            while (!done) {
                const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start).count());
                struct stat st {};
                const bool out = stat("/volume1/ZelmUpgrade.tar", &st) == 0;
                if (!stopped && out && st.st_size == kPauseAtBytes) {
                    stopped = true;
                    seen.push_back({ms, "stop"});
                }
                if (stopped && !resumed && out && st.st_size > kPauseAtBytes) {
                    resumed = true;
                    seen.push_back({ms, "cont"});
                }
                const std::string text = ReadTextFile(kProgressFile);
                struct stat progress {};
                stat(kProgressFile, &progress);
                const std::string stamp = text + "@" + std::to_string(progress.st_mtim.tv_sec) + "." +
                                          std::to_string(progress.st_mtim.tv_nsec);
                if (!text.empty() && (seen.empty() || seen.back().second != stamp)) seen.push_back({ms, stamp});
                usleep(2000);
            }
        });
        const int result = PostAction();
        done = true;
        watcher.join();
        ASSERT_EQ(result, UPDT_OK);
        int writesWhileStopped = 0, highest = 0, last = -1;
        bool inStop = false;
        for (const auto& [ms, text] : seen) {
            if (text == "stop") { inStop = true; continue; }
            if (text == "cont") { inStop = false; continue; }
            ASSERT_EQ(text.substr(0, 2), "C:") << text;
            const int value = std::stoi(text.substr(2));
            EXPECT_GE(value, 0) << text;
            EXPECT_LE(value, 70) << text;
            if (value != 70) {
                EXPECT_GE(value, last) << "progress never goes back";
                last = value;
            }
            highest = std::max(highest, value);
            if (inStop) ++writesWhileStopped;
        }
        // 2.5 s stopped: the file is rewritten at least twice meanwhile.
        EXPECT_GE(writesWhileStopped, 2);
        if (zeroExtract) {
            EXPECT_EQ(last, 0) << "nothing to divide by: 0";
        } else {
            EXPECT_GT(last, 0);
        }
    }
}

// A decompressor that fails takes its whole group with it before the
// post-action returns: whatever of it went on would write into the removed
// archive and fill the volume a retry needs. The archive is large enough
// for the pipeline to be at work when the child fails.
using FailedDecompressor = StagingProgress;

TEST_F(FailedDecompressor, LeavesNoProcessOfItsGroupBehind) {
    struct Case {
        const char* what;
        std::string decompressor;
        bool killChild;      // the post-action's child is killed once the output pauses
        const char* status;  // how the wait saw the child end
    } const cases[] = {
        {"child killed while its pipeline pauses", kPausedPipeline, true, "0x9"},
        {"shell exits 1, its pipeline still at work in the background", std::string(kPausedPipeline) + " &\nexit 1",
         false, "0x100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakePackage(Spec());
        for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
        ReplaceDecompressor(c.decompressor);
        fs::remove(kDecompressorGroup);
        zelm::test::ClearCapturedSyslog();
        std::atomic<bool> done{false};
        pid_t killed = 0;
        std::thread killer;
        if (c.killChild) {
            killer = std::thread([&] {
                // At the pause the pipeline is at work and has recorded its group,
                // whose leader is the post-action's child.
                struct stat st {};
                while (!done && !(stat("/volume1/ZelmUpgrade.tar", &st) == 0 && st.st_size == kPauseAtBytes)) {
                    usleep(2000);
                }
                const std::string group = ReadTextFile(kDecompressorGroup);
                if (done || group.empty()) return;
                const pid_t leader = std::stoi(group);
                const std::vector<pid_t> children = ChildrenLeft();
                if (std::find(children.begin(), children.end(), leader) == children.end()) return;
                if (kill(leader, SIGKILL) == 0) killed = leader;
            });
        }
        const int result = PostAction();
        done = true;
        if (killer.joinable()) killer.join();
        EXPECT_EQ(result, UPDT_ERR_STAGE_ARCHIVE);
        const std::string group = ReadTextFile(kDecompressorGroup);
        ASSERT_FALSE(group.empty()) << "the decompressor never ran";
        const pid_t pgid = std::stoi(group);
        if (c.killChild) {
            EXPECT_EQ(killed, pgid) << "the child was not killed";
        }
        EXPECT_TRUE(SyslogContains(std::string("decompression of hda1.tgz ended with status ") + c.status));
        const int signalled = kill(-pgid, 0);
        const int error = errno;
        EXPECT_TRUE(signalled == -1 && error == ESRCH) << "a process of group " << pgid << " is left";
        EXPECT_TRUE(ChildrenLeft().empty());
        EXPECT_TRUE(Staged().empty()) << Names(Staged());
    }
}

// The flags are read once per process: one test each.
class DualHeadStaging : public Staging {
    Flags SystemFlags() const override { return {.dualHead = true}; }
};

TEST_F(DualHeadStaging, AFailedCopyIs61AndStagesNothingElse) {
    for (int i = 0; i < 40; ++i) {
        zelm::test::WriteTextFile(std::string(kUpdateDir) + "/extra" + std::to_string(i), "x");
    }
    EXPECT_EQ(PostAction(), UPDT_ERR_MIGRATION_COPY);
    EXPECT_TRUE(SyslogContains("fail to get system patch file names"));
    EXPECT_TRUE(SyslogContains("Failed to backup image"));
    EXPECT_TRUE(Staged().empty());
    EXPECT_FALSE(Mounted(kTmpRoot));
}

class UsbtroveStaging : public Staging {
    Flags SystemFlags() const override { return {.usbtrove = true}; }
};

TEST_F(UsbtroveStaging, NeverMakesTheCopy) {
    ASSERT_EQ(PostAction(), UPDT_OK);
    EXPECT_TRUE(MigrationCopy().empty());
    EXPECT_EQ(Staged().count("ZelmUpgrade.tar"), 1u);
}

}  // namespace
}  // namespace staging_test
