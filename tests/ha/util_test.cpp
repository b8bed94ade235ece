// Bounded formatting, interface names, resource locks, the original host
// name, the exe path and the line search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "ha/ha.h"
#include "ha/util.h"
#include "platform/errors.h"
#include "sim/appliance/ha_node.h"
#include "support/sim.h"

namespace {

using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// A fitting text returns its length: "abc" in 4 bytes gives 3. "abcd" in 4 bytes returns -1 with
// "abc" kept and the NUL at index 3. A size of 0 or a null buffer gives -1.
TEST(HaSnprintf, ResultTellsWhetherTheTextFit) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(HASnprintf(buf, 4, "%s", "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(HASnprintf(buf, 4, "%s", "abcd"), -1);
    EXPECT_STREQ(buf, "abc") << "a cut text keeps size - 1 characters";
    EXPECT_EQ(buf[4], 'x') << "nothing past size is written";
    EXPECT_EQ(HASnprintf(buf, 0, "%s", ""), -1);
    EXPECT_EQ(HASnprintf(nullptr, 4, "%s", ""), -1);

    // The result replaces the earlier content of out. A 5000-character text comes back cut to
    // 4095.
    std::string out = "old";
    EXPECT_EQ(HAStringPrintf(out, "%d-%s", 7, "x"), "7-x");
    EXPECT_EQ(HAStringPrintf(out, "%s", std::string(5000, 'a').c_str()).size(), 4095u);
}

// Kinds: eth is 0, bond 1, ovs_eth 2, ovs_bond 3, and 4 is unknown. The prefix alone sets the
// kind, so "bonding7" parses as bond 7. A known prefix without a number fails with the kind set
// and no error code; an unknown name records ERR_UNKNOWN_IF_TYPE.
TEST(HaIfName, KindsAndIndexes) {
    struct Case {
        const char* name;
        int result, kind, index, error;
    } cases[] = {
        {"eth0", 0, 0, 0, ERR_NONE},
        {"bond3", 0, 1, 3, ERR_NONE},
        {"ovs_eth1", 0, 2, 1, ERR_NONE},
        {"ovs_bond10", 0, 3, 10, ERR_NONE},
        {"bonding7", 0, 1, 7, ERR_NONE},
        {"eth", -1, 0, -1, ERR_NONE},
        {"ethx", -1, 0, -1, ERR_NONE},
        {"ovs_bondx1", -1, 3, -1, ERR_NONE},  // nine letters: more than the scan takes
        {"lo", -1, 4, -1, ERR_UNKNOWN_IF_TYPE},
        {"", -1, 4, -1, ERR_UNKNOWN_IF_TYPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // Starting at -1 shows the kind is written even when parsing fails.
        HAIfId id{-1, -1};
        EXPECT_EQ(HAParseIfName(c.name, &id), c.result);
        EXPECT_EQ(id.kind, c.kind);
        EXPECT_EQ(HAGetIfKind(c.name), c.kind);
        if (c.result == 0) {
            EXPECT_EQ(id.index, c.index);
        }
        EXPECT_EQ(KWORCErrGet(), c.error);
    }
    zelm::test::ClearCapturedSyslog();
    HAIfId id{};
    EXPECT_EQ(HAParseIfName("eth", &id), -1);
    EXPECT_TRUE(SyslogContains("[HA-ERROR] util.cpp:"));
    EXPECT_TRUE(SyslogContains(": Failed to get index from eth"));
    // A null name gives kind 4 with ERR_BAD_PARAMETER.
    EXPECT_EQ(HAGetIfKind(nullptr), 4);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(HAParseIfName(nullptr, &id), -1);
}

// A child process that holds a resource lock until `seconds` have passed.
class LockHolder {
public:
    // The child tries the lock once (0 retries) and reports through the pipe. The constructor
    // blocks on that byte, so the lock is held before the test goes on. The lock goes away when
    // the child exits after `seconds`.
    LockHolder(int type, double seconds) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            FILE* slot = nullptr;
            const int taken = HAResourceLock(&slot, type, 0);
            const char ready = taken == 0 ? '1' : '0';
            if (write(fds[1], &ready, 1) != 1) _exit(2);
            usleep(static_cast<useconds_t>(seconds * 1e6));
            _exit(taken == 0 ? 0 : 1);
        }
        close(fds[1]);
        char ready = 0;
        EXPECT_EQ(read(fds[0], &ready, 1), 1);
        EXPECT_EQ(ready, '1') << "the holder took its lock";
        close(fds[0]);
    }
    ~LockHolder() {
        int status = 0;
        // The destructor waits for the child to exit, so its lock is gone before the next holder
        // starts.
        waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_;
};

// The steady clock keeps the measurement free of wall-clock changes.
double SecondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Two retries mean three tries with one-second pauses between them, about 2 s. The first holder
// keeps its lock for 4 s, so every try fails. The second holder lets go at 1.5 s, so the try at 2
// s succeeds.
TEST(HaResourceLock, BusyLockIsRetriedOnceASecond) {
    {
        LockHolder holder(kHACrmOperationLock, 4);
        FILE* slot = nullptr;
        int result = 0;
        const double took = SecondsOf([&] { result = HAResourceLock(&slot, kHACrmOperationLock, 2); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(slot, nullptr);
        EXPECT_GE(took, 1.9) << "three tries, two pauses";
        EXPECT_LT(took, 3.5);
    }
    LockHolder holder(kHACrmOperationLock, 1.5);
    FILE* slot = nullptr;
    EXPECT_EQ(HAResourceLock(&slot, kHACrmOperationLock, 2), 0) << "freed during the second pause";
    ASSERT_NE(slot, nullptr);
    // A successful unlock also clears the slot.
    EXPECT_EQ(HAResourceUnlock(&slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(HAResourceUnlock(&slot), -1) << "a second unlock finds nothing";
    EXPECT_EQ(HAResourceUnlock(nullptr), -1);
}

TEST(HaResourceLock, TableTypesAndRefusals) {
    // Lock types run from 0 to 13.
    EXPECT_EQ(HAResourceLockIndex(0), 0);
    EXPECT_EQ(HAResourceLockIndex(13), 13);
    EXPECT_EQ(HAResourceLockIndex(14), -1);
    EXPECT_EQ(HAResourceLockIndex(-1), -1);

    zelm::test::ClearCapturedSyslog();
    FILE* slot = fopen("/dev/null", "r");
    // An unknown type still closes the stream the slot held, and sets the slot to null.
    EXPECT_EQ(HAResourceLock(&slot, 14, 0), -1);
    EXPECT_EQ(slot, nullptr) << "an unknown type closes what the slot held";
    EXPECT_TRUE(SyslogContains("ha_resource_lock.cpp:"));
    EXPECT_TRUE(SyslogContains(": Error file lock type : 14"));
    EXPECT_EQ(HAResourceLock(nullptr, 0, 0), -1);
    EXPECT_TRUE(SyslogContains(": Error parameter"));

    // Two streams of one process exclude each other, as two processes do.
    FILE* first = nullptr;
    FILE* second = nullptr;
    ASSERT_EQ(HAResourceLock(&first, 3, 0), 0);
    EXPECT_EQ(HAResourceLock(&second, 3, 0), -1);
    EXPECT_EQ(HAResourceUnlock(&first), 0);
    EXPECT_EQ(HAResourceLock(&second, 3, 0), 0);
    EXPECT_EQ(HAResourceUnlock(&second), 0);
    struct stat st {};
    // The lock directory is created with mode 0755.
    ASSERT_EQ(stat("/tmp/ha", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// The symbolic link planted at the lock path of type 5 makes the lock fail, and the file it points
// at keeps its content. A FIFO at type 6 is refused too. At type 7, locking an existing file
// neither truncates nor rewrites it.
TEST(HaResourceLock, PlantedLinkAndContentAreLeftAlone) {
    std::filesystem::remove_all("/tmp/ha");
    WriteTextFile("/tmp/victim", "precious\n");
    std::filesystem::create_directories("/tmp/ha");
    std::filesystem::create_symlink("/tmp/victim", HA_RESOURCE_LOCKS[5].path);
    FILE* slot = nullptr;
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(HAResourceLock(&slot, 5, 0), -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(SyslogContains("failed to fopen /tmp/ha/.ha.upgrade.lock, errno="));
    EXPECT_EQ(ReadTextFile("/tmp/victim"), "precious\n");

    ASSERT_EQ(mkfifo(HA_RESOURCE_LOCKS[6].path, 0600), 0);
    EXPECT_EQ(HAResourceLock(&slot, 6, 0), -1) << "only a regular file is a lock file";

    WriteTextFile(HA_RESOURCE_LOCKS[7].path, "left by someone\n");
    ASSERT_EQ(HAResourceLock(&slot, 7, 0), 0);
    EXPECT_EQ(HAResourceUnlock(&slot), 0);
    EXPECT_EQ(ReadTextFile(HA_RESOURCE_LOCKS[7].path), "left by someone\n");
}

constexpr char kLockDir[] = "/run/zelmsdk/lock";

class HaHostname : public ::testing::Test {
protected:
    // Before every case, both name files are removed, the lock directory is made, and the machine
    // name is reset.
    void SetUp() override {
        std::filesystem::remove(kHAHostnameOriginal);
        std::filesystem::remove(kHAHostnameOriginalKept);
        std::filesystem::create_directories(kLockDir);  // the appliance has it; the lock needs it
        SetMachineName("machine.example.com");
    }
    static void SetMachineName(const std::string& name) {
        ASSERT_EQ(sethostname(name.data(), name.size()), 0);
    }
};

// The result is the first line of the first file, without "\n" or "\r\n". The kept copy is read
// only when the first file is missing. An empty first line falls through to the machine name. Long
// names keep 63 bytes plus the NUL.
TEST_F(HaHostname, FirstLineOfTheFilesWithoutItsLineEnd) {
    struct Case {
        const char* name;
        const char* first;  // nullptr: no such file
        const char* kept;
        const char* expected;
    } cases[] = {
        {"line feed removed", "host0\n", "other\n", "host0"},
        {"carriage return too", "host0\r\nsecond\n", nullptr, "host0"},
        {"no line end", "host0", nullptr, "host0"},
        {"kept copy when the first is missing", nullptr, "kept\n", "kept"},
        {"empty first file: machine name, not the kept copy", "", "kept\n", "machine"},
        {"a bare line feed counts as empty", "\n", "kept\n", "machine"},
        {"neither file", nullptr, nullptr, "machine"},
        {"cut at 63 bytes", "0123456789012345678901234567890123456789012345678901234567890123456789\n", nullptr,
         "012345678901234567890123456789012345678901234567890123456789012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.first != nullptr) WriteTextFile(kHAHostnameOriginal, c.first);
        if (c.kept != nullptr) WriteTextFile(kHAHostnameOriginalKept, c.kept);
        char out[kHAHostnameSize];
        std::memset(out, 'x', sizeof out);
        // Every case returns 1 and fills out.
        EXPECT_EQ(HAGetOriginalHostname(out), 1);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(HAGetOriginalHostnameString(), c.expected);
    }
}

// The machine name keeps only the part before the first dot. ".domain" leaves nothing, so both
// getters return 0 with an empty name. Without the lock directory, both fail with -1 and
// ERR_LOCK_FAILED.
TEST_F(HaHostname, MachineNameFallback) {
    char out[kHAHostnameSize];
    EXPECT_EQ(HANetLnxGetHostname(out), 1);
    EXPECT_STREQ(out, "machine") << "the domain part is dropped";
    SetMachineName(".domain");
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(HANetLnxGetHostname(out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(HAGetOriginalHostname(out), 0);
    EXPECT_TRUE(SyslogContains(": Failed to get hostname.[0x"));
    EXPECT_EQ(HAGetOriginalHostnameString(), "");
    EXPECT_EQ(HANetLnxGetHostname(nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(HAGetOriginalHostname(nullptr), -1);
    EXPECT_TRUE(SyslogContains("[HA-ERROR] util.cpp:"));
    EXPECT_TRUE(SyslogContains(": Bad parameter."));

    std::filesystem::remove_all(kLockDir);
    EXPECT_EQ(HANetLnxGetHostname(out), -1) << "no name without the host-name lock";
    EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(HAGetOriginalHostname(out), -1);
}

// Safe mode needs both the marker and a node running high availability; a passive node counts.
TEST(HaSafeMode, NeedsHighAvailabilityAndTheMarker) {
    WriteTextFile(kHASafeModeMarker, "");
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kPassive), "");
    EXPECT_EQ(HAIsSafeMode(), 1);
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    EXPECT_EQ(HAIsSafeMode(), 0);
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
    std::filesystem::remove(kHASafeModeMarker);
    EXPECT_EQ(HAIsSafeMode(), 0);
}

TEST(HaExePath, TerminatedAndRefusedWhenItDoesNotFit) {
    char self[4096] = {};
    // self is zero-filled and readlink gets one byte less than its size, so the path it returns is
    // NUL-terminated.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const int length = static_cast<int>(std::strlen(self));
    char buf[4096];
    std::memset(buf, 'x', sizeof buf);
    // len = strlen + 1 is the smallest size that fits. One byte less fails and writes only the NUL
    // at buf[0].
    EXPECT_EQ(HAGetExePath(getpid(), buf, length + 1), 0);
    EXPECT_STREQ(buf, self);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(HAGetExePath(getpid(), buf, length), -1) << "no room for the NUL";
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[length], 'x') << "nothing written past len";
    buf[0] = 'x';
    EXPECT_EQ(HAGetExePath(getpid(), buf, 0), -1);
    EXPECT_EQ(HAGetExePath(getpid(), buf, -5), -1);
    EXPECT_EQ(buf[0], 'x') << "a size of 0 or less touches nothing";
    zelm::test::ClearCapturedSyslog();
    // There is no process behind this pid, so the call fails and logs why.
    EXPECT_EQ(HAGetExePath(999999, buf, sizeof buf), -1);
    EXPECT_TRUE(SyslogContains(": Failed to get file name: "));
}

TEST(HaFileContainsLine, TrimmedWholeLinesOnly) {
    constexpr char kPath[] = "/tmp/lines";
    WriteTextFile(kPath, "\n  10.0.0.1 \t\r\n10.0.0.22\n\n" + std::string(1100, 'a') + "\n");
    struct Case {
        const char* line;
        int found;
    } cases[] = {
        {"10.0.0.1", 1}, {"10.0.0.22", 1}, {"10.0.0.2", 0}, {"", 0}, {" 10.0.0.1", 0},
    };
    // The 1100-character line is read in pieces; its first 1023 characters are found as a line of
    // their own.
    const std::string piece(1023, 'a');  // the first piece of the long line
    EXPECT_EQ(HAFileContainsLine(kPath, piece.c_str()), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(HAFileContainsLine(kPath, c.line), c.found);
    }
    // A missing file or a null argument gives 0, the same as "not found".
    EXPECT_EQ(HAFileContainsLine("/tmp/none", "x"), 0);
    EXPECT_EQ(HAFileContainsLine(nullptr, "x"), 0);
    EXPECT_EQ(HAFileContainsLine(kPath, nullptr), 0);
}

}  // namespace
