// The one-step file replacement under every rewrite: readers see only whole
// files, a killed writer never leaves a torn one, ownership and special mode
// bits survive, and a failed rewrite changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "keyvalue_fixture.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/szhash.h"
#include "support/sim.h"

namespace {

using platform::FileOwnership;
using platform::RewriteFile;
using platform::RewriteStatus;
using platform::SzHashPtr;
using zelm::test::KeyValueTest;
using zelm::test::ReadTextFile;
using zelm::test::StatOf;
using zelm::test::WriteTextFile;

// Fixture for every rewrite test. path_ is the one file each test rewrites, so a DirNames() result
// of just "target.conf" shows that no temporary file was left beside it.
class AtomicRewrite : public KeyValueTest {
protected:
    const std::string path_ = PathOf("target.conf");
};

// True only when fwrite took every byte. The content callbacks return this to RewriteFile as their
// own success.
bool WriteText(FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// Explicit ownership is applied to the new file. Masking st_mode with 07777 compares the
// permission, setuid, setgid and sticky bits and ignores the file type.
TEST_F(AtomicRewrite, ReplacesTheContentAndKeepsNothingElse) {
    WriteTextFile(path_, "old");
    const FileOwnership owner{1234, 5678, 0640};
    EXPECT_EQ(RewriteFile(path_.c_str(), owner, [](FILE* out) { return WriteText(out, "new"); }), RewriteStatus::kDone);
    EXPECT_EQ(ReadTextFile(path_), "new");
    const struct stat st = StatOf(path_);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(DirNames(), std::vector<std::string>{"target.conf"});
}

TEST_F(AtomicRewrite, FailuresLeaveTheFileAndNoTemporaryBehind) {
    WriteTextFile(path_, "old");
    // The callback writes "half" and then reports failure. The status must be kContentFailed, and
    // the old content and directory listing must be unchanged.
    EXPECT_EQ(RewriteFile(path_.c_str(), std::nullopt,
                          [](FILE* out) {
                              WriteText(out, "half");
                              return false;
                          }),
              RewriteStatus::kContentFailed);
    EXPECT_EQ(ReadTextFile(path_), "old");
    EXPECT_EQ(DirNames(), std::vector<std::string>{"target.conf"});

    const auto writeNew = [](FILE* out) { return WriteText(out, "new"); };
    // With no parent directory the temporary file cannot be created, and errno still holds ENOENT
    // when RewriteFile returns.
    EXPECT_EQ(RewriteFile(PathOf("nodir/file").c_str(), std::nullopt, writeNew), RewriteStatus::kCreateFailed);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::RewriteErrorCode(RewriteStatus::kCreateFailed), ERR_OPEN_FAILED);

    // A directory in the way: the temporary file is made, the rename fails.
    WriteTextFile(PathOf("dir/inside"), "x");
    EXPECT_EQ(RewriteFile(PathOf("dir").c_str(), std::nullopt, writeNew), RewriteStatus::kRenameFailed);
    EXPECT_EQ(errno, EISDIR) << "errno tells why, after the cleanup";
    EXPECT_EQ(platform::RewriteErrorCode(RewriteStatus::kRenameFailed), ERR_RENAME_FAILED);
    // Only the pre-existing "dir" and the target remain, so the temporary file made before the
    // failed rename was removed.
    EXPECT_EQ(DirNames(), (std::vector<std::string>{"dir", "target.conf"}));

    // Another user may not give the file away.
    zelm::test::InChild([&] {
        // The child drops to uid 65534 and can no longer chown the file to root. That step is
        // reported as kSyncFailed, and the target is never created.
        ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
        const FileOwnership root{0, 0, 0644};
        EXPECT_EQ(RewriteFile("/tmp/nobody.conf", root, writeNew), RewriteStatus::kSyncFailed);
        EXPECT_FALSE(std::filesystem::exists("/tmp/nobody.conf"));
    });
    EXPECT_EQ(platform::RewriteErrorCode(RewriteStatus::kSyncFailed), ERR_WRITE_FAILED);
}

TEST_F(AtomicRewrite, OwnerGroupAndSpecialModeBitsSurviveEveryRewrite) {
    // The modes cover setuid (04755), setgid (02750), sticky (01777), combinations of these, and
    // special bits with no permission bits at all (07000).
    const mode_t modes[] = {0600, 0644, 04755, 02750, 01777, 06711, 07000};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        WriteTextFile(path_, "a=1\n");
        ASSERT_EQ(chown(path_.c_str(), 1234, 5678), 0);
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
        // Both writers are checked in turn. The single-key writer replaces a's value in place, and
        // the hash writer appends the new key b, giving "a=2\nb=3\n".
        ASSERT_EQ(KWORCFileSetKeyValue(path_.c_str(), "a", "2", nullptr), 1);
        SzHashPtr set(KWORCSzHashAlloc(0));
        KWORCSzHashSetValue(set.Address(), "b", "3");
        ASSERT_EQ(KWORCFileSetKeys(path_.c_str(), set.Get(), nullptr, nullptr), 1);
        EXPECT_EQ(ReadTextFile(path_), "a=2\nb=3\n");
        const struct stat st = StatOf(path_);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// Two versions of one file that differ in one key, with enough lines around
// it that a partly written copy would show.
struct Versions {
    // Each padding line is "keyN=" plus 40 'p' characters, about 47 bytes, so 300 lines make
    // roughly 14 KB. Of() puts the state line between two copies, about 28 KB in all, which spans
    // several 4096-byte reads.
    std::string padding;
    std::string Of(const char* state) const { return padding + "state=" + state + "\n" + padding; }
};

Versions MakeVersions() {
    Versions v;
    for (int i = 0; i < 300; ++i) v.padding += "key" + std::to_string(i) + "=" + std::string(40, 'p') + "\n";
    return v;
}

// Flips the key between "old" and "new" with both writers, forever.
[[noreturn]] void FlipForever(const std::string& path, int rounds) {
    SzHashPtr set(KWORCSzHashAlloc(0));
    // A negative rounds value removes the limit. Even i writes "new" and odd i writes "old". i % 4
    // < 2 selects the single-key writer for i = 0, 1 and the hash writer for i = 2, 3, so each
    // writer stores both values. _exit leaves the forked child without running test-framework or
    // atexit cleanup, and codes 2 and 3 tell which writer failed.
    for (int i = 0; rounds < 0 || i < rounds; ++i) {
        const char* state = i % 2 == 0 ? "new" : "old";
        if (i % 4 < 2) {
            if (KWORCFileSetKeyValue(path.c_str(), "state", state, nullptr) != 1) _exit(2);
        } else {
            KWORCSzHashSetValue(set.Address(), "state", state);
            if (KWORCFileSetKeys(path.c_str(), set.Get(), nullptr, nullptr) != 1) _exit(3);
        }
    }
    _exit(0);
}

std::string ReadWhole(const std::string& path) {
    // One descriptor is read to the end, so the text comes from whichever file was in place at
    // open time, even if a rename replaces the path mid-read. An open failure returns a marker
    // string that matches neither version, so it counts as torn.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<cannot open: " + std::string(std::strerror(errno)) + ">";
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

TEST_F(AtomicRewrite, ReadersSeeOnlyWholeFilesWhileAnotherProcessRewrites) {
    const Versions v = MakeVersions();
    WriteTextFile(path_, v.Of("old"));
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) FlipForever(path_, 4000);
    int reads = 0, torn = 0, status = 0;
    char value[8];
    // The parent polls with WNOHANG, so reads continue only while the writer is still running.
    while (waitpid(writer, &status, WNOHANG) == 0) {
        const std::string text = ReadWhole(path_);
        if (text != v.Of("old") && text != v.Of("new")) ++torn;
        // Both values ("old" and "new") give the same return of 4, so any other result counts as
        // torn.
        const int got = KWORCFileGetKeyValue(path_.c_str(), "state", value, sizeof value, 0);
        if (got != 4) ++torn;
        ++reads;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
    RecordProperty("reads", reads);
    EXPECT_EQ(DirNames(), std::vector<std::string>{"target.conf"});
}

TEST_F(AtomicRewrite, AWriterKilledAnywhereNeverLeavesATornFile) {
    const Versions v = MakeVersions();
    WriteTextFile(path_, v.Of("old"));
    // A fixed seed makes the kill delays, 0 to 2999 microseconds, the same on every run.
    std::mt19937 random(11);
    int strays = 0;
    for (int round = 0; round < 150; ++round) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) FlipForever(path_, -1);
        usleep(static_cast<useconds_t>(random() % 3000));
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        // With a negative round count the writer only ends through _exit(2) or _exit(3) on
        // failure, so anything but a signal means a writer call failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own";
        const std::string text = ReadTextFile(path_);
        ASSERT_TRUE(text == v.Of("old") || text == v.Of("new")) << "round " << round;
        // A killed writer may leave its temporary file. Such a file must be "target.conf." plus
        // six characters. It is removed so later rounds start clean, and counted in the test
        // properties.
        for (const std::string& name : DirNames()) {
            if (name == "target.conf") continue;
            EXPECT_EQ(name.size(), std::string("target.conf.XXXXXX").size()) << name;
            EXPECT_TRUE(name.starts_with("target.conf.")) << name;
            std::filesystem::remove(PathOf(name));
            ++strays;
        }
    }
    RecordProperty("stray_temporary_files", strays);
}

// A read error in the middle of the old file: the bind-mounted memory file
// of this process opens as a regular file and fails on the first read.
class ReadErrorMidCopy : public AtomicRewrite {
protected:
    void SetUp() override {
        AtomicRewrite::SetUp();
        WriteTextFile(path_, "a=1\n");
        // The bind mount needs mount privileges, which are asserted here. Afterwards path_ opens
        // like a regular file but fails on read.
        ASSERT_EQ(mount("/proc/self/mem", path_.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    }
    // MNT_DETACH detaches the mount even if something still holds it open.
    void TearDown() override { umount2(path_.c_str(), MNT_DETACH); }
};

TEST_F(ReadErrorMidCopy, IsNeverRenamedOverTheFile) {
    // Both writers report the failed copy as ERR_WRITE_FAILED rather than a read error, and
    // neither renames its temporary file over the target.
    EXPECT_EQ(KWORCFileSetKeyValue(path_.c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_WRITE_FAILED);
    SzHashPtr set(KWORCSzHashAlloc(0));
    KWORCSzHashSetValue(set.Address(), "k", "v");
    EXPECT_EQ(KWORCFileSetKeys(path_.c_str(), set.Get(), nullptr, nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_WRITE_FAILED);
    EXPECT_EQ(DirNames(), std::vector<std::string>{"target.conf"});

    char buf[8];
    // The three readers report the same failure as ERR_READ_FAILED.
    EXPECT_EQ(KWORCFileGetKeyValue(path_.c_str(), "k", buf, sizeof buf, 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_READ_FAILED);
    EXPECT_EQ(KWORCFileGetKeys(path_.c_str(), nullptr, set.Address(), "="), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_READ_FAILED);
    EXPECT_EQ(KWORCFileGetPair(path_.c_str(), set.Address()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_READ_FAILED);
}

}  // namespace
