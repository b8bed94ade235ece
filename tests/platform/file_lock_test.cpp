/*
 * Tests the per-thread lock-slot table and the flock-based KWORCFileLock and KWORCFileUnlock over
 * the lock files in /run/zelmsdk/lock. A request is a slot mask ORed with LOCK_SH or LOCK_EX,
 * optionally LOCK_NB, plus a timeout; slots are taken in table order, counted when nested, and all
 * given back when one of them fails. OtherProcessLock holds a file from a forked child until told
 * to let go, and OtherProcessCanLockExclusively probes from a short-lived child, so the real lock
 * state is always judged from another process. TearDown unlocks every slot until its stream is
 * gone so no case leaves a lock behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/lock.h"
#include "platform/proc.h"
#include "process_helpers.h"

namespace {

using zelm::test::InChild;
using zelm::test::ReadAll;

constexpr char kLockDir[] = "/run/zelmsdk/lock";
constexpr char kHost[] = "/run/zelmsdk/lock/lock_host";
constexpr char kPkg[] = "/run/zelmsdk/lock/lock_pkg";

// Another process that holds a lock file until it is released.
class OtherProcessLock {
public:
    OtherProcessLock(const char* path, int op) {
        // ready carries one byte from the child saying whether flock succeeded; release is never
        // written, and the child waits for its end-of-file instead.
        int ready[2];
        int release[2];
        // If a pipe cannot be made, no child is forked and held() stays false.
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(path, O_RDONLY);
            // The child opens its own file description, so its flock conflicts with the test's
            // locks as any other process's would.
            const char held = fd >= 0 && flock(fd, op) == 0 ? '1' : '0';
            if (write(ready[1], &held, 1) != 1) _exit(1);
            char ignored;
            // read returns 0 once the parent closes releaseFd_, which ends the loop; exiting then
            // drops the flock.
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        // The parent closes the ends it does not use so that closing releaseFd_ leaves no writer
        // and the child sees end-of-file.
        close(ready[1]);
        close(release[0]);
        releaseFd_ = release[1];
        char held = '0';
        // Blocks until the child has tried the lock, so held() reflects the real state when the
        // constructor returns.
        held_ = read(ready[0], &held, 1) == 1 && held == '1';
        close(ready[0]);
    }
    // Releasing in the destructor keeps an ASSERT failure from leaving the child holding the file.
    ~OtherProcessLock() { Release(); }

    bool held() const { return held_; }

    void Release() {
        // Close before waiting: the child exits only after it sees end-of-file, and a second call
        // does nothing since both handles are reset to -1.
        if (releaseFd_ >= 0) close(releaseFd_);
        releaseFd_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool held_ = false;
};

// Whether another process could take the file exclusively right now.
bool OtherProcessCanLockExclusively(const char* path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path, O_RDONLY);
        // Exit code 0 means the exclusive non-blocking flock succeeded; the lock ends with the
        // child.
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as unable to lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

KWOR_LOCK_SLOT& Slot(uint32_t mask) {
    KWOR_LOCK_SLOT* slot = KWORIFileLockTableGet();
    while (slot->mask != mask && slot->mask != 0) ++slot;
    return *slot;
}

class FileLock : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(kLockDir);
        std::filesystem::create_directories(kLockDir);
    }
    // Each slot is unlocked repeatedly because nested takes are counted and one unlock drops only
    // one level.
    void TearDown() override {
        // Whatever a failed case left held must not leak into the next one.
        for (KWOR_LOCK_SLOT* slot = KWORIFileLockTableGet(); slot->mask != 0; ++slot) {
            while (slot->stream != nullptr) KWORCFileUnlock(static_cast<int>(slot->mask));
        }
    }
};

TEST_F(FileLock, TableHoldsTheLockFilesInLockOrder) {
    const char* names[] = {"zelminfo",  "pw",         "gr",          "rc",          "host",       "smb",
                           "exports",   "nw",         "apple",       "snmp",        "win",        "tapebkp",
                           "connect",   "usbidmap",   "duseruid",    "dusergid",    "fstab",      "hotswap",
                           "space",     "ttys1",      "srvmgr",      "zelmmount",   "lunbkptask", "lunbkp_env",
                           "pkg",       "ftp_currlog", "sshd_refernce", "sftp_currlog"};
    // Bit positions per name in table order; they do not ascend, so lock order follows the table
    // rather than the bit value.
    const int bits[] = {11, 4,  5,  7,  8,  6,  9,  10, 12, 13, 14, 15, 16, 17,
                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const KWOR_LOCK_SLOT* slot = KWORIFileLockTableGet();
    for (int i = 0; i < KWOR_LOCK_SLOT_COUNT; ++i, ++slot) {
        EXPECT_EQ(std::string(slot->szPath), std::string("/run/zelmsdk/lock/lock_") + names[i]);
        EXPECT_EQ(slot->mask, 1u << bits[i]) << names[i];
    }
    // After KWOR_LOCK_SLOT_COUNT entries comes a terminator with mask 0 and an empty path, which
    // the loops in this file stop on.
    EXPECT_EQ(slot->mask, 0u);
    EXPECT_STREQ(slot->szPath, "");
}

TEST_F(FileLock, FirstCallCreatesEveryLockFileReadOnly) {
    // umask 0 so the 0444 check sees the mode the code requests rather than one narrowed by the
    // test process's mask.
    const mode_t oldMask = umask(0);
    ASSERT_EQ(KWORCFileLock(LOCK_SH, 0), 0);  // no slot asked: only the files are made
    umask(oldMask);
    for (const KWOR_LOCK_SLOT* slot = KWORIFileLockTableGet(); slot->mask != 0; ++slot) {
        struct stat st {};
        ASSERT_EQ(stat(slot->szPath, &st), 0) << slot->szPath;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0444u) << slot->szPath;
        // Creating the files opens no slot.
        EXPECT_EQ(slot->stream, nullptr);
    }
}

TEST_F(FileLock, MissingDirectoryOrUnmakeableFileFailsEveryLock) {
    std::filesystem::remove_all(kLockDir);
    KWORCErrSet(0, nullptr, 0);
    // Even with timeout 5, a missing directory fails at the directory check, and the recorded file
    // is file_lock_check_dir.
    EXPECT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_SH | LOCK_NB, 5), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    EXPECT_STREQ(KWORCErrFileGet(), "file_lock_check_dir");

    // A directory in place of lock_pkg makes the check fail as a whole, not only for pkg.
    std::filesystem::create_directories(std::string(kPkg));  // a directory where a lock file belongs
    EXPECT_EQ(KWORCFileLockCheckDir(), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
}

TEST_F(FileLock, BusyFileFailsAfterOneAttemptOrTheTimeLimit) {
    ASSERT_EQ(KWORCFileLockCheckDir(), 0);
    OtherProcessLock other(kHost, LOCK_EX);
    ASSERT_TRUE(other.held());

    KWORCErrSet(0, nullptr, 0);
    // Timeout 0 means a single non-blocking try; the error file is then file_lock.
    EXPECT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_SH | LOCK_NB, 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
    EXPECT_STREQ(KWORCErrFileGet(), "file_lock");

    const auto start = std::chrono::steady_clock::now();
    // Timeout 1 keeps retrying for about a second, hence the 950 ms lower bound, and the slot
    // stays empty after giving up.
    EXPECT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_SH | LOCK_NB, 1), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).stream, nullptr);
}

TEST_F(FileLock, LockFreedWithinTheTimeLimitIsTaken) {
    ASSERT_EQ(KWORCFileLockCheckDir(), 0);
    for (int op : {LOCK_EX | LOCK_NB, LOCK_EX}) {  // retried, or waited for inside flock
        OtherProcessLock other(kHost, LOCK_EX);
        ASSERT_TRUE(other.held());
        std::thread releaser([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            other.Release();
        });
        // With LOCK_NB the 5-second timeout is spent retrying; without it the timeout is 0 and
        // flock itself waits; both finish once the other holder lets go after 200 ms.
        EXPECT_EQ(KWORCFileLock(static_cast<int>(KWOR_LOCK_HOST) | op, op & LOCK_NB ? 5 : 0), 0) << op;
        releaser.join();
        // The probe failing shows the lock is now really held.
        EXPECT_FALSE(OtherProcessCanLockExclusively(kHost));
        EXPECT_EQ(KWORCFileUnlock(KWOR_LOCK_HOST), 0);
    }
}

TEST_F(FileLock, TimeoutBelowMinusOneMakesNoAttempt) {
    // Timeout -2 gives up before any attempt, so the file stays free for the probe.
    EXPECT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_EX | LOCK_NB, -2), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
    EXPECT_TRUE(OtherProcessCanLockExclusively(kHost));
}

TEST_F(FileLock, NestedTakesAreCountedAndReleasedOneByOne) {
    ASSERT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_SH | LOCK_NB, 5), 0);
    ASSERT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_SH | LOCK_NB, 5), 0);
    // A second take of a held slot only raises count to 2; the file stays under the one flock.
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 2);

    EXPECT_EQ(KWORCFileUnlock(KWOR_LOCK_HOST), 0);
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 1);
    // After one unlock the stream stays open and the file stays locked.
    EXPECT_NE(Slot(KWOR_LOCK_HOST).stream, nullptr);
    EXPECT_FALSE(OtherProcessCanLockExclusively(kHost));

    EXPECT_EQ(KWORCFileUnlock(KWOR_LOCK_HOST | LOCK_SH), 0);  // operation bits are ignored
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).stream, nullptr);
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 0);
    EXPECT_TRUE(OtherProcessCanLockExclusively(kHost));
    EXPECT_EQ(KWORCFileUnlock(KWOR_LOCK_HOST), 0);  // not held: nothing to do
}

TEST_F(FileLock, SharedLockIsNeverTakenAsExclusive) {
    struct Case {
        int held;
        int asked;
        int result;
    } cases[] = {
        {LOCK_SH | LOCK_NB, LOCK_EX | LOCK_NB, -1}, {LOCK_SH, LOCK_EX, -1}, {LOCK_SH, LOCK_EX | LOCK_NB, -1},
        {LOCK_SH | LOCK_NB, LOCK_EX, -1},           {LOCK_EX | LOCK_NB, LOCK_SH | LOCK_NB, 0},
        {LOCK_EX, LOCK_EX, 0},                      {LOCK_SH, LOCK_SH | LOCK_NB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " then " + std::to_string(c.asked));
        // host is first taken alone in the held mode.
        ASSERT_EQ(KWORCFileLock(static_cast<int>(KWOR_LOCK_HOST) | c.held, 0), 0);
        KWORCErrSet(0, nullptr, 0);
        // pw comes before host in lock order: taken first, it must be given back on refusal.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KWORCFileLock(static_cast<int>(KWOR_LOCK_PW | KWOR_LOCK_HOST) | c.asked, 2), c.result);
        if (c.result == -1) {
            // A shared lock asked for as exclusive is refused at once, without spending the
            // 2-second timeout, and leaves host's count at 1.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "retried";
            EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
            EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 1);
            EXPECT_EQ(Slot(KWOR_LOCK_PW).stream, nullptr);
        } else {
            EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 2);
            EXPECT_EQ(Slot(KWOR_LOCK_HOST).operation, c.held);  // a nested take keeps the mode
            EXPECT_NE(Slot(KWOR_LOCK_PW).stream, nullptr);
            // Both slots drop one level here, and host drops once more below, since host was taken
            // twice.
            KWORCFileUnlock(KWOR_LOCK_PW | KWOR_LOCK_HOST);
        }
        KWORCFileUnlock(KWOR_LOCK_HOST);
        EXPECT_EQ(Slot(KWOR_LOCK_HOST).stream, nullptr);
    }
}

TEST_F(FileLock, BusySecondFileReleasesTheFirst) {
    ASSERT_EQ(KWORCFileLockCheckDir(), 0);
    OtherProcessLock other(kPkg, LOCK_EX);
    ASSERT_TRUE(other.held());
    // pkg is busy, so host, taken first, is given back and both slots end empty.
    EXPECT_EQ(KWORCFileLock(KWOR_LOCK_HOST | KWOR_LOCK_PKG | LOCK_EX | LOCK_NB, 0), -1);
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).stream, nullptr);
    EXPECT_EQ(Slot(KWOR_LOCK_PKG).stream, nullptr);
    // The probe confirms that host's flock was really released, not only its slot cleared.
    EXPECT_TRUE(OtherProcessCanLockExclusively(kHost));

    other.Release();
    ASSERT_EQ(KWORCFileLock(KWOR_LOCK_HOST | KWOR_LOCK_PKG | LOCK_EX | LOCK_NB, 0), 0);
    EXPECT_FALSE(OtherProcessCanLockExclusively(kHost));
    EXPECT_FALSE(OtherProcessCanLockExclusively(kPkg));
    EXPECT_EQ(KWORCFileUnlock(KWOR_LOCK_HOST | KWOR_LOCK_PKG), 0);
    EXPECT_TRUE(OtherProcessCanLockExclusively(kPkg));
}

TEST_F(FileLock, RequestWithoutAValidOperationIsRefused) {
    // 0 and LOCK_NB alone name no lock mode, LOCK_UN is not a take, and LOCK_SH with LOCK_EX names
    // both modes; each gives ERR_BAD_PARAMETER.
    for (int op : {0, LOCK_NB, LOCK_UN, LOCK_SH | LOCK_EX}) {
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCFileLock(static_cast<int>(KWOR_LOCK_HOST) | op, -1), -1) << op;
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER) << op;
    }
}

TEST_F(FileLock, ForkedChildHoldsNothingAndKeepsTheParentsLock) {
    ASSERT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_EX | LOCK_NB, 0), 0);
    const std::string report = InChild([] {
        int held = 0;
        for (const KWOR_LOCK_SLOT* slot = KWORIFileLockTableGet(); slot->mask != 0; ++slot) {
            // A slot counts as held if it has either a stream or a nonzero count.
            held += slot->stream != nullptr || slot->count != 0;
        }
        return std::to_string(held) + " " + std::to_string(KWORCFileUnlock(KWOR_LOCK_HOST)) + " " +
               std::to_string(KWORCFileLock(KWOR_LOCK_HOST | LOCK_EX | LOCK_NB, 0));
    });
    // The child sees an empty table, its unlock of host does nothing and returns 0, and its own
    // take fails because the parent's flock is still held.
    EXPECT_EQ(report, "0 0 -1");
    EXPECT_FALSE(OtherProcessCanLockExclusively(kHost));
    // The child's unlock neither released the parent's lock nor changed its count.
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 1);
}

TEST_F(FileLock, ProgramsStartedByAnotherThreadDoNotInheritLockFiles) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The holder takes host and then waits on done, so the lock is held for the whole time the
    // listed program runs.
    std::thread holder([&] {
        const char taken = KWORCFileLock(KWOR_LOCK_HOST | LOCK_EX | LOCK_NB, 0) == 0 ? '1' : '0';
        EXPECT_EQ(write(ready[1], &taken, 1), 1);
        char ignored;
        EXPECT_EQ(read(done[0], &ignored, 1), 1);
        KWORCFileUnlock(KWOR_LOCK_HOST);
    });
    char taken = '0';
    EXPECT_EQ(read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, '1');
    // The fork handler only knows the forking thread's table; the holder's
    // lock file must not reach the program all the same.
    FILE* listing = KWORCProcPopen("/bin/ls", "r", "-l", "/proc/self/fd", nullptr);
    ASSERT_NE(listing, nullptr);
    const std::string text = ReadAll(listing);
    EXPECT_EQ(KWORCProcPclose(listing), 0);
    // ls -l shows the target of each descriptor in /proc/self/fd, so an inherited lock file would
    // show its path.
    EXPECT_EQ(text.find("lock_host"), std::string::npos) << text;
    EXPECT_EQ(write(done[1], "x", 1), 1);
    holder.join();
    // The pipe ends are closed only after the holder has joined.
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(FileLock, ThreadsHaveTheirOwnTablesAndExcludeEachOther) {
    ASSERT_EQ(KWORCFileLock(KWOR_LOCK_HOST | LOCK_EX | LOCK_NB, 0), 0);
    int result = 0;
    int count = -1;
    std::thread other([&] {
        // The other thread starts with an empty table and opens its own file description, so its
        // flock conflicts with the main thread's.
        result = KWORCFileLock(KWOR_LOCK_HOST | LOCK_EX | LOCK_NB, 0);
        count = Slot(KWOR_LOCK_HOST).count;
    });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count, 0);
    // The main thread's slot is untouched by the other thread's failed attempt.
    EXPECT_EQ(Slot(KWOR_LOCK_HOST).count, 1);
}

}  // namespace
