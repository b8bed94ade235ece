// Creating a directory with its parents: the walk over the path, what stands
// in the way, mode and owner, and the umask the caller had.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "keyvalue_fixture.h"
#include "mount_helpers.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "support/sim.h"

namespace {

using namespace zelm::test;
namespace fs = std::filesystem;

// Scratch root; SetUp also makes it the working directory, so the relative case "r/s" lands at
// /tmp/mk/r/s.
constexpr char kDir[] = "/tmp/mk";

class MkdirP : public ::testing::Test {
protected:
    // umask 022 is fixed so the modes below are predictable and its restoration can be checked.
    // The error state is reset so each case reads only its own code.
    void SetUp() override {
        UnmountBelow(kDir);
        fs::remove_all(kDir);
        fs::create_directories(kDir);
        ASSERT_EQ(chdir(kDir), 0);
        umask(022);
        KWORCErrSet(ERR_NONE, nullptr, 0);
        ClearCapturedSyslog();
    }
    // Leaving kDir first means the process's working directory is not inside the tree being
    // unmounted or later removed.
    void TearDown() override {
        ASSERT_EQ(chdir("/"), 0);
        UnmountBelow(kDir);
    }
};

// lstat does not follow links, so a symlink to a directory does not count as one.
bool IsDir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// umask can only be read by setting it. Setting 0 and then putting the old mask back reads it
// without changing it.
mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// What stands in the way before the call.
enum class InTheWay { kNothing, kFile, kDanglingLink, kReadOnlyMount };

struct WalkCase {
    const char* name;
    // The only spot any setup touches; each path below reaches it or passes through it.
    InTheWay setup;  // at /tmp/mk/x
    const char* path;
    // Non-zero lets a regular file in the way be replaced by a directory; the dangling-link cases
    // fail either way.
    int replace;
    int result;
    int error;     // errno on failure
    int code;      // error state on failure
    // Offset where the walk stopped: the separator after the component that stopped it. In
    // "/tmp/mk/x/y/z" with a file at x that is 9, the slash after x. With trailing slashes it is
    // the last character: 11 in "/tmp/mk/a/b/" and 10 in "/tmp/mk/a//".
    int failedAt;  // offset of the failed pointer; -1: the path's end
    const char* madeDir;  // a directory that must exist afterwards, or nullptr
};

const WalkCase kWalkCases[] = {
    {"root", InTheWay::kNothing, "/", 0, 0, 0, 0, -1, "/"},
    {"doubled slashes", InTheWay::kNothing, "/tmp/mk//a///b", 0, 0, 0, 0, -1, "/tmp/mk/a/b"},
    {"trailing slash", InTheWay::kNothing, "/tmp/mk/a/b/", 0, 0, 0, 0, 11, "/tmp/mk/a/b"},
    {"two trailing slashes", InTheWay::kNothing, "/tmp/mk/a//", 0, 0, 0, 0, 10, "/tmp/mk/a"},
    {"relative", InTheWay::kNothing, "r/s", 0, 0, 0, 0, -1, "/tmp/mk/r/s"},
    {"file as last", InTheWay::kFile, "/tmp/mk/x", 0, -1, EEXIST, ERR_EXISTS_NOT_DIR, -1, nullptr},
    {"file as inner", InTheWay::kFile, "/tmp/mk/x/y/z", 0, -1, ENOTDIR, ERR_PATH_NOT_DIR, 9, nullptr},
    {"file as last replaced", InTheWay::kFile, "/tmp/mk/x", 1, 0, 0, 0, -1, "/tmp/mk/x"},
    {"file as inner replaced", InTheWay::kFile, "/tmp/mk/x/y/z", 1, 0, 0, 0, -1, "/tmp/mk/x/y/z"},
    {"dangling link", InTheWay::kDanglingLink, "/tmp/mk/x/y", 0, -1, EEXIST, ERR_MKDIR_FAILED, 9, nullptr},
    {"dangling link replace", InTheWay::kDanglingLink, "/tmp/mk/x/y", 1, -1, EEXIST, ERR_MKDIR_FAILED, 9, nullptr},
    {"read-only mount", InTheWay::kReadOnlyMount, "/tmp/mk/x/y/z", 0, -1, EROFS, ERR_MKDIR_FAILED, 11, nullptr},
};

// SetUp and TearDown are called by hand for each case, so every case starts with an empty /tmp/mk,
// the working directory set and the umask at 022.
TEST_F(MkdirP, WalksThePathAndStopsAtWhatStandsInTheWay) {
    for (const auto& c : kWalkCases) {
        SetUp();
        switch (c.setup) {
            case InTheWay::kNothing: break;
            case InTheWay::kFile: WriteTextFile("/tmp/mk/x", "file"); break;
            case InTheWay::kDanglingLink: ASSERT_EQ(symlink("/tmp/mk/nowhere", "/tmp/mk/x"), 0); break;
            case InTheWay::kReadOnlyMount: MountMemoryFs("ro", "/tmp/mk/x", "", MS_RDONLY); break;
        }
        const std::string path = c.path;
        char* failed = nullptr;
        // errno is cleared so a value left from earlier calls cannot match the expected one.
        errno = 0;
        EXPECT_EQ(ZELMFSMkdirP(path.c_str(), &failed, c.replace, -1, -1, -1), c.result) << c.name;
        // errno is copied at once, because the gtest macros after the call may change it.
        const int error = errno;
        const size_t expectedAt = c.failedAt < 0 ? path.size() : size_t(c.failedAt);
        // The failed pointer is set on success too, pointing at the path's end or at the final
        // trailing slash.
        ASSERT_NE(failed, nullptr) << c.name;
        EXPECT_EQ(size_t(failed - path.c_str()), expectedAt) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(error, c.error) << c.name;
            EXPECT_EQ(KWORCErrGet(), c.code) << c.name;
            EXPECT_STREQ(KWORCErrFileGet(), "fs_mkdir_p") << c.name;
        }
        if (c.madeDir != nullptr) {
            EXPECT_TRUE(IsDir(c.madeDir)) << c.name;
        }
        if (c.setup == InTheWay::kDanglingLink) {
            // Neither replace value may remove the link or create its target through it.
            EXPECT_EQ(fs::read_symlink("/tmp/mk/x"), "/tmp/mk/nowhere") << c.name << ": link untouched";
            EXPECT_FALSE(fs::exists("/tmp/mk/nowhere")) << c.name << ": link not followed";
        }
        if (c.setup == InTheWay::kFile && c.result != 0) {
            EXPECT_EQ(ReadTextFile("/tmp/mk/x"), "file") << c.name;
        }
        // Checked after every case, successful or not: the call must leave the caller's umask as
        // it found it.
        EXPECT_EQ(CurrentUmask(), mode_t{022}) << c.name;
        TearDown();
    }
}

// A null path and an empty path both return -1 and each writes its own log line; the error code is
// checked for the null one.
TEST_F(MkdirP, BadArgumentsAreRefused) {
    EXPECT_EQ(ZELMFSMkdirP(nullptr, nullptr, 0, -1, -1, -1), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(ZELMFSMkdirP("", nullptr, 0, -1, -1, -1), -1);
    EXPECT_TRUE(SyslogContains("Invaild Argument (((void *)0) != szPath)=[0]"));
    EXPECT_TRUE(SyslogContains("Invaild Argument (0 != *szPath)=[0]"));
}

TEST_F(MkdirP, ModeUnderUmaskOrExactAndTheUmaskComesBack) {
    fs::create_directories("/tmp/mk/old");
    chmod("/tmp/mk/old", 0700);
    // With umask 022 and no mode given, both new directories get 0777 & ~022 = 0755.
    ASSERT_EQ(ZELMFSMkdirP("/tmp/mk/old/plain/deeper", nullptr, 0, -1, -1, -1), 0);
    EXPECT_EQ(StatOf("/tmp/mk/old/plain/deeper").st_mode & 07777, 0755u);
    // An explicit 0770 is applied exactly, whatever the umask, to every directory the call
    // creates.
    ASSERT_EQ(ZELMFSMkdirP("/tmp/mk/old/exact/deeper", nullptr, 0, -1, -1, 0770), 0);
    EXPECT_EQ(StatOf("/tmp/mk/old/exact").st_mode & 07777, 0770u);
    EXPECT_EQ(StatOf("/tmp/mk/old/exact/deeper").st_mode & 07777, 0770u);
    EXPECT_EQ(StatOf("/tmp/mk/old").st_mode & 07777, 0700u) << "existing directories keep their mode";
    EXPECT_EQ(CurrentUmask(), mode_t{022});

    WriteTextFile("/tmp/mk/file", "");
    // The walk stops at the regular file; the umask must come back on this path as well.
    EXPECT_EQ(ZELMFSMkdirP("/tmp/mk/file/x", nullptr, 0, -1, -1, 0700), -1);
    EXPECT_EQ(CurrentUmask(), mode_t{022}) << "back after a failure too";
}

// -1 for uid or gid keeps the creator's effective id. A given id applies to every directory the
// call creates, but not to existing ones such as kept.
TEST_F(MkdirP, OwnerRules) {
    fs::create_directories("/tmp/mk/kept");
    struct Case {
        const char* path;
        int uid, gid;
        uid_t wantUid;
        gid_t wantGid;
    } cases[] = {
        {"/tmp/mk/kept/none", -1, -1, geteuid(), getegid()},
        {"/tmp/mk/kept/both", 1234, 5678, 1234, 5678},
        {"/tmp/mk/kept/uid", 1234, -1, 1234, getegid()},
        {"/tmp/mk/kept/gid", -1, 5678, geteuid(), 5678},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ZELMFSMkdirP((std::string(c.path) + "/inner").c_str(), nullptr, 0, c.uid, c.gid, -1), 0);
        for (const std::string& made : {std::string(c.path), std::string(c.path) + "/inner"}) {
            EXPECT_EQ(StatOf(made).st_uid, c.wantUid) << made;
            EXPECT_EQ(StatOf(made).st_gid, c.wantGid) << made;
        }
    }
    EXPECT_EQ(StatOf("/tmp/mk/kept").st_uid, geteuid()) << "existing directories keep their owner";
}

TEST_F(MkdirP, AnOwnerThatCannotBeGivenIsLoggedNotFailed) {
    // The unprivileged identity below needs write permission on kDir to create anything in it.
    chmod(kDir, 0777);
    InChild([] {
        // The group is dropped before the user: once the effective uid is no longer root, setegid
        // to another group would be refused.
        ASSERT_EQ(setegid(65534), 0);
        ASSERT_EQ(seteuid(65534), 0);
        // chown to 0:0 cannot succeed as 65534, yet the call returns 0 and the directory stays
        // owned by 65534.
        EXPECT_EQ(ZELMFSMkdirP("/tmp/mk/nobody", nullptr, 0, 0, 0, -1), 0);
        EXPECT_TRUE(IsDir("/tmp/mk/nobody"));
        EXPECT_EQ(StatOf("/tmp/mk/nobody").st_uid, 65534u);
    });
    EXPECT_TRUE(SyslogContains("Failed to chown /tmp/mk/nobody"));
}

// Eight processes create the same deep path at once. Each exits 0 only if its call returned 0, so
// a directory another racer created first must not count as a failure.
TEST_F(MkdirP, RacingProcessesAllSucceed) {
    constexpr int kRacers = 8;
    const std::string path = "/tmp/mk/r/a/c/e/r/s/d/e/e/p";
    pid_t pids[kRacers];
    for (pid_t& pid : pids) {
        pid = fork();
        ASSERT_GE(pid, 0);
        // _exit skips the child's copy of the parent's exit handlers and test state.
        if (pid == 0) _exit(ZELMFSMkdirP(path.c_str(), nullptr, 0, -1, -1, 0750) == 0 ? 0 : 1);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(IsDir(path));
}

}  // namespace
