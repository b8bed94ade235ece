// The rule for fixed paths in directories others can write, tried with what
// a local user would plant there first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/shared_path.h"
#include "support/plant.h"
#include "support/sim.h"

namespace {

using platform::SharedFile;
using zelm::test::kEveryPlant;
using zelm::test::kLocalUser;
using zelm::test::Plant;
using zelm::test::PlantAt;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Every test removes this fixed path and plants something afresh there; each function under test
// is pointed at it.
constexpr char kProbe[] = "/tmp/shared-probe";
// Each call that could block on something planted runs under InChildWithin with this bound, so a
// hang fails the test instead of stalling the run.
constexpr int kBound = 20;  // seconds; the calls return at once unless they hang

// lstat describes a link itself, not its target. On failure the path and errno text are recorded,
// and the zeroed struct is still returned.
struct stat LstatOf(const char* path) {
    struct stat st {};
    EXPECT_EQ(lstat(path, &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// A regular file of root's with one name, `mode` and `content`.
bool IsOurFile(const char* path, mode_t mode, const std::string& content) {
    // lstat is used so a symlink to a matching file does not pass. st_nlink == 1 rules out a
    // second hard link, and the 07777 mask keeps the setuid, setgid and sticky bits in the
    // comparison.
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1 &&
           (st.st_mode & 07777) == mode && ReadTextFile(path) == content;
}

// Every test starts with kProbe gone, the plant targets made and the syslog capture empty.
// Afterwards the targets must be unchanged, so a call that wrote through a planted link fails the
// test that made it.
class SharedPath : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(kProbe);
        zelm::test::PlantTargets();
        zelm::test::ClearCapturedSyslog();
    }
    void TearDown() override { EXPECT_TRUE(zelm::test::PlantTargetsUntouched()) << "a link's target was changed"; }
};

// Believed: only a regular file of root (or this user) that no one else may
// write; everything a local user can plant is refused with a line saying so,
// and nothing waits on the FIFO.
TEST_F(SharedPath, OnlyOurOwnFileIsBelieved) {
    // The path and the syslog capture are reset for each plant, so the log checks below see only
    // this plant's lines.
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        std::filesystem::remove_all(kProbe);
        zelm::test::ClearCapturedSyslog();
        const auto planted = PlantAt(kProbe, plant);
        // The calls run in a child within kBound seconds, so an open that blocks on a planted FIFO
        // fails instead of hanging. Read-only, read-write and stream opens must all refuse.
        zelm::test::InChildWithin(kBound, [] {
            EXPECT_EQ(platform::JudgeSharedFile(kProbe), SharedFile::kRefused);
            EXPECT_FALSE(platform::SharedMarkerExists(kProbe));
            platform::SharedFileHandle handle = platform::OpenSharedFile(kProbe, O_RDONLY);
            EXPECT_EQ(handle.state, SharedFile::kRefused);
            EXPECT_FALSE(handle.fd);
            EXPECT_EQ(platform::OpenSharedStream(kProbe), nullptr);
            EXPECT_EQ(platform::OpenSharedFile(kProbe, O_RDWR).state, SharedFile::kRefused);
        });
        // A refusal must log a line with the shared_path prefix and a line naming the path. The
        // reason text itself differs by plant and is not checked here.
        EXPECT_TRUE(SyslogContains(std::string("shared_path:")));
        EXPECT_TRUE(SyslogContains(std::string("Ignoring ") + kProbe + ": "));
    }
}

TEST_F(SharedPath, FilesJudgedByOwnerModeAndNames) {
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool secondName;
        SharedFile state;
        const char* why;
    } cases[] = {
        {"root's file", 0, 0644, false, SharedFile::kTrusted, nullptr},
        {"root's private file", 0, 0600, false, SharedFile::kTrusted, nullptr},
        {"root's file anyone may write", 0, 0666, false, SharedFile::kRefused, "writable by group or others"},
        {"root's file its group may write", 0, 0664, false, SharedFile::kRefused, "writable by group or others"},
        {"a file of another user", kLocalUser, 0644, false, SharedFile::kRefused, "owned by uid 4321"},
        {"root's file with a second name", 0, 0644, true, SharedFile::kRefused, "other names (hard links)"},
    };
    // Each case builds the file fresh and also removes the ".2" name an earlier case may have
    // linked; a leftover link would raise st_nlink for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(kProbe);
        std::filesystem::remove_all(std::string(kProbe) + ".2");
        zelm::test::ClearCapturedSyslog();
        WriteTextFile(kProbe, "content\n");
        // chown gives the case's owner as both uid and gid. chmod follows so the mode bits are
        // exactly the case's own.
        ASSERT_EQ(chown(kProbe, c.owner, c.owner), 0);
        ASSERT_EQ(chmod(kProbe, c.mode), 0);
        if (c.secondName) {
            ASSERT_EQ(link(kProbe, (std::string(kProbe) + ".2").c_str()), 0);
        }
        EXPECT_EQ(platform::JudgeSharedFile(kProbe), c.state);
        platform::SharedFileHandle handle = platform::OpenSharedFile(kProbe, O_RDONLY);
        EXPECT_EQ(handle.state, c.state);
        // A handle carries an open descriptor only when the state is kTrusted; a refused file is
        // never left open.
        EXPECT_EQ(static_cast<bool>(handle.fd), c.state == SharedFile::kTrusted);
        if (c.why != nullptr) {
            EXPECT_TRUE(SyslogContains(c.why));
        }
    }
    // With nothing at the path the state is kMissing, not kRefused, and the stream open fails with
    // errno ENOENT.
    std::filesystem::remove_all(kProbe);
    EXPECT_EQ(platform::JudgeSharedFile(kProbe), SharedFile::kMissing);
    EXPECT_EQ(platform::OpenSharedFile(kProbe, O_RDONLY).state, SharedFile::kMissing);
    EXPECT_EQ(platform::OpenSharedStream(kProbe), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Made afresh only where nothing stands; a planted thing is left and refused.
TEST_F(SharedPath, MakeCreatesOnlyWhereNothingStands) {
    // umask(0) returns the old mask, which asserts the run started at 022. With no mask in force,
    // the 0644 check below shows that MakeSharedFile sets the mode itself. The mask is restored at
    // once.
    ASSERT_EQ(umask(0), 022);
    EXPECT_EQ(platform::MakeSharedFile(kProbe), SharedFile::kTrusted);
    umask(022);
    EXPECT_TRUE(IsOurFile(kProbe, 0644, ""));
    WriteTextFile(kProbe, "kept\n");
    // A second call on the file it made succeeds without truncating it.
    EXPECT_EQ(platform::MakeSharedFile(kProbe), SharedFile::kTrusted);
    EXPECT_EQ(ReadTextFile(kProbe), "kept\n") << "an existing file of ours is not emptied";
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        std::filesystem::remove_all(kProbe);
        const auto planted = PlantAt(kProbe, plant);
        // Every plant must be refused, and within the time bound.
        zelm::test::InChildWithin(kBound, [] { EXPECT_EQ(platform::MakeSharedFile(kProbe), SharedFile::kRefused); });
    }
}

// Written where others read: whatever stands there is replaced by a whole
// file of ours; nothing is written through it.
TEST_F(SharedPath, ReplaceAndTouchPutAFileOfOursOverAnyPlant) {
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        std::filesystem::remove_all(kProbe);
        {
            const auto planted = PlantAt(kProbe, plant);
            zelm::test::InChildWithin(kBound,
                                      [] { EXPECT_EQ(platform::ReplaceSharedFile(kProbe, "R:0:      ", 0644), 0); });
        }
        // Whatever was planted, the path now holds root's regular file with one name, mode 0644
        // and exactly the given bytes. TearDown then confirms that no link target was written.
        EXPECT_TRUE(IsOurFile(kProbe, 0644, "R:0:      "));

        std::filesystem::remove_all(kProbe);
        const auto planted = PlantAt(kProbe, plant);
        zelm::test::InChildWithin(kBound, [] { EXPECT_EQ(platform::TouchSharedMarker(kProbe), 0); });
        EXPECT_TRUE(IsOurFile(kProbe, 0644, ""));
    }
}

TEST_F(SharedPath, TouchKeepsOurMarkerAndReplaceKeepsNothingOnFailure) {
    WriteTextFile(kProbe, "");
    // An empty file of ours already stands here, and touching it must keep the same inode rather
    // than replace it.
    const ino_t inode = LstatOf(kProbe).st_ino;
    EXPECT_EQ(platform::TouchSharedMarker(kProbe), 0);
    EXPECT_EQ(LstatOf(kProbe).st_ino, inode);

    // A file system that takes no new files: the old one stays, errno says why.
    ASSERT_EQ(mkdir("/tmp/full", 0755), 0);
    // Two inodes are allowed, and the tmpfs root and the progress file written next use both, so
    // no further file can be created on it.
    ASSERT_EQ(mount("probe", "/tmp/full", "tmpfs", 0, "size=4k,nr_inodes=2"), 0);
    WriteTextFile("/tmp/full/progress", "A:10:      ");
    errno = 0;
    // The replace fails with -1 and a nonzero errno, and the old contents remain.
    EXPECT_EQ(platform::ReplaceSharedFile("/tmp/full/progress", "R:0:      ", 0644), -1);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(ReadTextFile("/tmp/full/progress"), "A:10:      ");
    EXPECT_EQ(umount("/tmp/full"), 0);
}

// A planted tree goes through descriptors only: its links are removed, not
// followed, and another file system inside it is never entered.
TEST_F(SharedPath, RemoveTakesAPlantedTreeWithoutFollowingIt) {
    // A directory owned by the local user; as that user a symlink to kRootDirectory is then added
    // at inner/dir.
    const auto planted = PlantAt(kProbe, Plant::kUserDirectory);
    ASSERT_TRUE(zelm::test::AsLocalUser([] {
        return symlink(zelm::test::kRootDirectory, (std::string(kProbe) + "/inner/dir").c_str()) == 0;
    }));
    // The trailing slash must not change the handling. The whole tree goes, link included, while
    // TearDown checks that the link's target is untouched.
    EXPECT_EQ(platform::RemoveSharedPath((std::string(kProbe) + "/").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kProbe)));
    EXPECT_EQ(platform::RemoveSharedPath(kProbe), 0) << "nothing there is no failure";

    ASSERT_TRUE(zelm::test::AsLocalUser(
        [] { return mkdir(kProbe, 0755) == 0 && mkdir("/tmp/shared-probe/m", 0755) == 0; }));
    // A tmpfs mounted inside a user-made tree makes removal stop with EXDEV and leaves the mounted
    // file in place.
    ASSERT_EQ(mount("probe", "/tmp/shared-probe/m", "tmpfs", 0, nullptr), 0);
    WriteTextFile("/tmp/shared-probe/m/kept", "kept\n");
    EXPECT_EQ(platform::RemoveSharedPath(kProbe), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(ReadTextFile("/tmp/shared-probe/m/kept"), "kept\n");
    ASSERT_EQ(umount("/tmp/shared-probe/m"), 0);

    // Deeper than a descriptor per level may go: refused, not overflowed.
    std::string deep = kProbe;
    // Forty nested "d" directories below kProbe.
    for (int level = 0; level < 40; ++level) deep += "/d";
    std::filesystem::create_directories(deep);
    EXPECT_EQ(platform::RemoveSharedPath(kProbe), -1);
    EXPECT_EQ(errno, ELOOP);
}

TEST_F(SharedPath, ScratchFileIsOursAloneAndGoesWithItsOwner) {
    std::string path;
    {
        // A scratch path starts with the given prefix and names root's empty, single-name file of
        // mode 0600. Two objects given the same prefix get different paths.
        const platform::ScratchFile scratch("/tmp/scratch-probe.");
        ASSERT_GE(scratch.fd(), 0);
        path = scratch.path();
        EXPECT_TRUE(path.starts_with("/tmp/scratch-probe."));
        EXPECT_TRUE(IsOurFile(scratch.path(), 0600, ""));
        const platform::ScratchFile other("/tmp/scratch-probe.");
        EXPECT_NE(std::string(other.path()), path);
    }
    // Leaving the scope removes the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A prefix in a directory that does not exist gives a negative descriptor.
    const platform::ScratchFile nowhere("/nonexistent/scratch.");
    EXPECT_LT(nowhere.fd(), 0);
}

// Mount points: a planted thing is replaced by a directory of root's (0755);
// a link is never the way to a mount.
TEST_F(SharedPath, MountPointIsARealDirectoryOfRoot) {
    // lstat means a link to a root directory does not pass. The path must itself be a directory,
    // owned by root, with mode exactly 0755.
    const auto isRootDirectory = [] {
        const struct stat st = LstatOf(kProbe);
        return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0755;
    };
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        std::filesystem::remove_all(kProbe);
        const auto planted = PlantAt(kProbe, plant);
        // No plant counts as our own directory, and PrepareSharedMountPoint must replace each one
        // within the time bound.
        EXPECT_FALSE(platform::IsOwnDirectory(kProbe));
        zelm::test::InChildWithin(kBound, [] { EXPECT_TRUE(platform::PrepareSharedMountPoint(kProbe)); });
        EXPECT_TRUE(isRootDirectory());
        EXPECT_TRUE(platform::IsOwnDirectory(kProbe));
    }
    // A directory that is already ours keeps its inode.
    const ino_t inode = LstatOf(kProbe).st_ino;
    EXPECT_TRUE(platform::PrepareSharedMountPoint(kProbe));
    EXPECT_EQ(LstatOf(kProbe).st_ino, inode) << "our own directory is kept";

    std::filesystem::remove_all(kProbe);
    // Even with umask 0, the directory is made with mode 0755.
    ASSERT_EQ(umask(0), 022);
    EXPECT_TRUE(platform::PrepareSharedMountPoint(kProbe));
    umask(022);
    EXPECT_TRUE(isRootDirectory());

    // Root's directory that others may write is no mount point of ours, yet
    // still a path no one else can move: a command may be given it.
    ASSERT_EQ(chmod(kProbe, 0777), 0);
    // IsOwnDirectory accepts the 0777 directory, yet PrepareSharedMountPoint still makes a new
    // one, as the 0755 check after it shows.
    EXPECT_TRUE(platform::IsOwnDirectory(kProbe));
    EXPECT_TRUE(platform::PrepareSharedMountPoint(kProbe));
    EXPECT_TRUE(isRootDirectory()) << "made afresh";
}

TEST_F(SharedPath, MountedForeignFileSystemIsNeitherEnteredNorUsed) {
    ASSERT_EQ(mkdir(kProbe, 0755), 0);
    // A tmpfs with mode 0777 mounted at the probe: PrepareSharedMountPoint returns false, logs
    // that it is not mounting, and leaves the file inside untouched.
    ASSERT_EQ(mount("probe", kProbe, "tmpfs", 0, "mode=0777"), 0);
    WriteTextFile("/tmp/shared-probe/kept", "kept\n");
    EXPECT_FALSE(platform::PrepareSharedMountPoint(kProbe));
    EXPECT_TRUE(SyslogContains("Not mounting on /tmp/shared-probe"));
    EXPECT_EQ(ReadTextFile("/tmp/shared-probe/kept"), "kept\n");
    EXPECT_EQ(umount(kProbe), 0);
}

TEST_F(SharedPath, UnmountDoesNotFollowALink) {
    // A tmpfs is mounted on kRootDirectory and reached through a planted link. Unmounting through
    // the link fails, and an st_dev that differs from "/" shows the mount still stands. The direct
    // unmount then clears it.
    ASSERT_EQ(mount("probe", zelm::test::kRootDirectory, "tmpfs", 0, "mode=0755"), 0);
    const auto planted = PlantAt(kProbe, Plant::kLinkToRootDirectory);
    EXPECT_EQ(platform::UnmountNoFollow(kProbe), -1);
    struct stat mounted {};
    struct stat root {};
    ASSERT_EQ(stat(zelm::test::kRootDirectory, &mounted), 0);
    ASSERT_EQ(stat("/", &root), 0);
    EXPECT_NE(mounted.st_dev, root.st_dev) << "still mounted";
    EXPECT_EQ(platform::UnmountNoFollow(zelm::test::kRootDirectory), 0);
}

TEST_F(SharedPath, DirectoryIsTrustedOnlyWhenOurs) {
    struct Case {
        const char* what;
        std::function<void()> make;
        bool trusted;
    } cases[] = {
        {"root's 0755 directory", [] { mkdir(kProbe, 0755); }, true},
        {"root's directory anyone may write",
         [] {
             mkdir(kProbe, 0755);
             chmod(kProbe, 01777);
         },
         false},
        {"a directory of another user", [] { (void)PlantAt(kProbe, Plant::kUserDirectory); }, false},
        {"a link to root's directory", [] { (void)PlantAt(kProbe, Plant::kLinkToRootDirectory); }, false},
        {"a file of another user", [] { (void)PlantAt(kProbe, Plant::kUserFile); }, false},
        {"nothing", [] {}, false},
    };
    // The make callbacks ignore their own errors. In the "nothing" case the missing directory is
    // not trusted either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(kProbe);
        zelm::test::ClearCapturedSyslog();
        c.make();
        // The trailing slash the callers write must not lead through a link.
        EXPECT_EQ(platform::TrustSharedDirectory("/tmp/shared-probe/"), c.trusted);
        // The refusal line appears exactly when the directory is not trusted, and it names the
        // path as it was passed, slash included.
        EXPECT_EQ(SyslogContains("Not using /tmp/shared-probe/: "), !c.trusted);
    }
}

}  // namespace
