// The priority boost of storage web-service workers: the save, the set, the
// worker test and the nesting guard.
//
// The out-of-memory files are read and written for real, but negative
// values need a capability these machines lack; so the cases bind regular
// files (or "/proc/version", which holds no integer and refuses writes)
// over the process's own "/proc/<pid>/oom_score_adj" and "oom_adj", in a
// mount namespace of the child that goes with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ha/ha.h"
#include "platform/errors.h"
#include "sim/appliance/ha_node.h"
#include "support/in_child.h"
#include "support/sim.h"

namespace {

using zelm::test::InChild;
using zelm::test::ReadTextFile;
using zelm::test::WriteTextFile;

constexpr char kDir[] = "/tmp/prio";
constexpr char kScoreFile[] = "/tmp/prio/oom_score_adj";
constexpr char kAdjFile[] = "/tmp/prio/oom_adj";
// Bound over oom_score_adj, it stands for a missing or refusing newer file: reading it finds no
// integer, and a write to it fails.
constexpr char kNoInteger[] = "/proc/version";  // no integer to read, every write refused
// Argument zero of a storage worker. It starts with the prefix "zelmscgi_ZELM.Core.Storage." that
// the check in OnlyStorageWorkersWhileHighAvailabilityRuns accepts.
constexpr char kWorker[] = "zelmscgi_ZELM.Core.Storage.x";

// {name under /proc/<pid>/, file bound over it}
using Binds = std::vector<std::pair<std::string, std::string>>;

// In a child: its own mount namespace with `binds` over its own /proc entries.
bool BindOverOwnProc(const Binds& binds) {
    // With nothing to bind, the child keeps its parent's mount view and never calls unshare.
    if (binds.empty()) return true;
    // A new mount namespace still shares mounts by propagation. Remounting "/" recursively private
    // before binding keeps the binds from showing up in the parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // The pid survives the later execv, so the program started in this child sees the same
    // /proc/<pid>/ entries with the binds over them.
    const std::string proc = "/proc/" + std::to_string(getpid()) + "/";
    for (const auto& [name, source] : binds) {
        // On the first failed bind the child gives up. The binds already made die with the child's
        // namespace.
        if (mount(source.c_str(), (proc + name).c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    }
    return true;
}

// The newer file comes first and the older second. Passing kNoInteger for either one makes that
// file unreadable and unwritable for the code under test.
Binds OomBinds(const char* score, const char* adj) {
    return {{"oom_score_adj", score}, {"oom_adj", adj}};
}

// Starts the worker program with argument zero `argv0`; its standard output.
std::string RunWorker(const std::string& argv0, const std::vector<std::string>& args, const Binds& binds = {}) {
    // O_CLOEXEC closes both pipe ends at execv. Only fd 1, which dup2 gives without that flag,
    // keeps the write end open in the worker, so the parent sees end of file once the worker
    // exits.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        // Exit code 126 marks a failed bind and 127 a failed execv. Either one fails the status
        // expectation in the parent.
        if (!BindOverOwnProc(binds)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // The program is fixed, but its argv[0] is whatever the test chose. That is what lets the
        // cases pose as different workers.
        execv(ZELM_HA_WORKER_PATH, argv.data());
        _exit(127);
    }
    // The parent must drop its own copy of the write end, or the read loop below would never see
    // end of file.
    close(fds[1]);
    std::string out;
    char buf[512];
    // The loop reads until end of file (0) or an error (-1).
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // The wait comes only after the pipe is drained. A worker that filled the pipe buffer would
    // otherwise block while the parent waits for it.
    waitpid(pid, &status, 0);
    // This uses EXPECT rather than ASSERT, so the output is still returned and compared when the
    // worker fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
    return out;
}

class Priority : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(kDir);
        WriteTextFile(kScoreFile, "0\n");
        WriteTextFile(kAdjFile, "0\n");
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
    }
};

// The cases show the rule. Argument zero must begin with "zelmscgi_ZELM.Storage.CGI." or
// "zelmscgi_ZELM.Core.Storage." including the final dot. A shortened name or one with a leading
// extra character gives "0\n". A passive node counts as running high availability; kNotHa does
// not.
TEST_F(Priority, OnlyStorageWorkersWhileHighAvailabilityRuns) {
    struct Case {
        const char* argv0;
        sim::HaNode node;
        const char* answer;
    } cases[] = {
        {"zelmscgi_ZELM.Storage.CGI.api", sim::HaNode::kActive, "1\n"},
        {"zelmscgi_ZELM.Core.Storage.", sim::HaNode::kActive, "1\n"},
        {kWorker, sim::HaNode::kPassive, "1\n"},
        {kWorker, sim::HaNode::kNotHa, "0\n"},
        {"zelmscgi_ZELM.Storage.CGI", sim::HaNode::kActive, "0\n"},
        {"zelmscgi_ZELM.Core.Storag", sim::HaNode::kActive, "0\n"},
        {"xzelmscgi_ZELM.Core.Storage.x", sim::HaNode::kActive, "0\n"},
        {"ha_priority_worker", sim::HaNode::kActive, "0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0);
        ASSERT_EQ(sim::MakeHaNode(c.node), "");
        EXPECT_EQ(RunWorker(c.argv0, {"check"}), c.answer);
    }
}

TEST_F(Priority, UnreadableCommandLineIsLoggedAndNeverBoosts) {
    // The empty file is bound over /proc/<pid>/cmdline, so the worker finds no command line to
    // read.
    WriteTextFile("/tmp/prio/empty", "");
    const auto loggedCmdlineFailure = [] {
        for (const auto& line : zelm::test::CapturedSyslog()) {
            if (line.message.starts_with("[HA-ERROR] ha_check_if_change_priority.cpp:") &&
                line.message.ends_with(": Failed to get cmdline")) {
                return true;
            }
        }
        return false;
    };
    zelm::test::ClearCapturedSyslog();
    // With the active node from SetUp, the check reaches the command line, fails to read it, logs
    // that, and answers "0\n".
    EXPECT_EQ(RunWorker(kWorker, {"check"}, {{"cmdline", "/tmp/prio/empty"}}), "0\n");
    EXPECT_TRUE(loggedCmdlineFailure());

    // Without high availability the command line is never read.
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    zelm::test::ClearCapturedSyslog();
    EXPECT_EQ(RunWorker(kWorker, {"check"}, {{"cmdline", "/tmp/prio/empty"}}), "0\n");
    EXPECT_FALSE(loggedCmdlineFailure());
}

// The output columns follow HASetPriority's order: nice, I/O, oom_score_adj, oom_adj. "boost 2"
// enters two nested guards. in2 shows the same values as in1, and back1 shows them still in force
// after the inner guard is left. Only the outer guard restores, at end. The restored I/O value
// 16384 is IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 0).
TEST_F(Priority, NestedGuardsBoostAndRestoreOnTheWayOut) {
    // An I/O priority without class comes back best-effort level 0; the
    // operation's error record survives the restores.
    EXPECT_EQ(RunWorker(kWorker, {"boost", "2"}, OomBinds(kScoreFile, kAdjFile)),
              "start 0 0 0 0\n"
              "in1 boosted -15 8192 -900 0\n"
              "in2 boosted -15 8192 -900 0\n"
              "back1 -15 8192 -900 0\n"
              "end 0 16384 0 0\n"
              "err 0x2000 operation 7\n");
}

TEST_F(Priority, NoBoostForOtherProcessesOrWithoutHighAvailability) {
    // "plain" means no boost. The I/O value stays 0 at the end because no restore ran; after a
    // boost it would come back 16384.
    const std::string unboosted = "start 0 0 0 0\nin1 plain 0 0 0 0\nend 0 0 0 0\nerr 0x2000 operation 7\n";
    EXPECT_EQ(RunWorker("zelmscgi_other", {"boost", "1"}, OomBinds(kScoreFile, kAdjFile)), unboosted);
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    EXPECT_EQ(RunWorker(kWorker, {"boost", "1"}, OomBinds(kScoreFile, kAdjFile)), unboosted);
}

TEST_F(Priority, WithoutTheNewerOomFileTheOlderIsBoostedAndRestored) {
    // The older file starts at 5, and the newer is bound to kNoInteger, which shows as "-". The
    // boost writes -13 to oom_adj, and the restore puts the saved 5 back.
    WriteTextFile(kAdjFile, "5\n");
    // The restore records ERR_BAD_PARAMETER for the unsaved newer value; the
    // caller still finds its operation's record.
    EXPECT_EQ(RunWorker(kWorker, {"boost", "1"}, OomBinds(kNoInteger, kAdjFile)),
              "start 0 0 - 5\n"
              "in1 boosted -15 8192 - -13\n"
              "end 0 16384 - 5\n"
              "err 0x2000 operation 7\n");
}

// INT_MIN marks a value as unset. The set writes the newer file when it can. Otherwise it writes
// the older one, recording ERR_BAD_PARAMETER for an unset newer value. If neither file gets
// written, it records ERR_WRITE_FAILED.
TEST_F(Priority, SetWritesExactlyOneOomFile) {
    struct Case {
        const char* name;
        const char* newer;  // bound over oom_score_adj
        int score, adj;
        const char* scoreAfter;
        const char* adjAfter;
        int error;
    } cases[] = {
        {"newer written", kScoreFile, 5, 7, "5\n", "old\n", ERR_NONE},
        {"unset newer: older written", kScoreFile, INT_MIN, 7, "old\n", "7\n", ERR_BAD_PARAMETER},
        {"refused newer: older written", kNoInteger, 5, 7, nullptr, "7\n", ERR_NONE},
        {"refused newer, unset older", kNoInteger, 5, INT_MIN, nullptr, "old\n", ERR_WRITE_FAILED},
        {"nothing set", kScoreFile, INT_MIN, INT_MIN, "old\n", "old\n", ERR_WRITE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are reset to "old\n" each round, so a file the set left alone is
        // recognisable.
        WriteTextFile(kScoreFile, "old\n");
        WriteTextFile(kAdjFile, "old\n");
        // The binds and priority changes live only in the child, so each case starts from an
        // untouched parent.
        InChild([&] {
            ASSERT_TRUE(BindOverOwnProc(OomBinds(c.newer, kAdjFile)));
            // The error record is cleared first, so KWORCErrGet shows only what this one
            // HASetPriority call recorded.
            KWORCErrSet(ERR_NONE, nullptr, 0);
            HASetPriority(0, 0, c.score, c.adj);
            EXPECT_EQ(KWORCErrGet(), c.error);
        });
        // When kNoInteger is bound over oom_score_adj, kScoreFile is not bound at all, so its
        // content says nothing.
        if (c.scoreAfter != nullptr) {
            EXPECT_EQ(ReadTextFile(kScoreFile), c.scoreAfter);
        }
        EXPECT_EQ(ReadTextFile(kAdjFile), c.adjAfter);
    }
}

// A word without a class (0 or 3) gains the best-effort class with its level kept: 3 becomes
// 0x4003, which is IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 3). Words that already carry the RT or IDLE
// class come back unchanged.
TEST_F(Priority, SetAddsBestEffortOnlyToAWordWithoutClass) {
    struct Case {
        int word, expected;
    } cases[] = {
        {0, 0x4000},
        {3, 0x4003},
        {IOPRIO_PRIO_VALUE(IOPRIO_CLASS_RT, 2), IOPRIO_PRIO_VALUE(IOPRIO_CLASS_RT, 2)},
        {IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0), IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)},
    };
    for (const auto& c : cases) {
        InChild([&] {
            ASSERT_TRUE(BindOverOwnProc(OomBinds(kScoreFile, kAdjFile)));
            HASetPriority(3, c.word, 0, 0);
            // This checks that the nice value was applied alongside the I/O word.
            EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 3);
            EXPECT_EQ(syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, getpid()), c.expected) << c.word;
        });
    }
}

// Nice and I/O are always read. The score comes from the newer file; only if that fails is adj
// read from the older file. An output that is not read keeps its 99. Reading neither file returns
// 0 with ERR_READ_FAILED.
TEST_F(Priority, GetReadsTheNewerOomFileElseTheOlder) {
    struct Case {
        const char* name;
        const char* newer;
        const char* older;
        int result, score, adj, error;
    } cases[] = {
        {"newer", kScoreFile, kAdjFile, 1, 12, 99, ERR_NONE},
        {"older", kNoInteger, kAdjFile, 1, 99, 3, ERR_NONE},
        {"neither", kNoInteger, kNoInteger, 0, 99, 99, ERR_READ_FAILED},
    };
    WriteTextFile(kScoreFile, "12\n");
    WriteTextFile(kAdjFile, "3\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InChild([&] {
            ASSERT_TRUE(BindOverOwnProc(OomBinds(c.newer, c.older)));
            setpriority(PRIO_PROCESS, 0, 4);
            syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, getpid(), IOPRIO_PRIO_VALUE(IOPRIO_CLASS_RT, 1));
            KWORCErrSet(ERR_NONE, nullptr, 0);
            int nice = 0, io = 0, score = 99, adj = 99;
            EXPECT_EQ(HAGetPriority(&nice, &io, &score, &adj), c.result);
            EXPECT_EQ(nice, 4);
            EXPECT_EQ(io, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_RT, 1));
            EXPECT_EQ(score, c.score);
            EXPECT_EQ(adj, c.adj);
            EXPECT_EQ(KWORCErrGet(), c.error);
        });
    }
    int value = 0;
    KWORCErrSet(ERR_NONE, nullptr, 0);
    // A null output pointer makes the call return 0 with ERR_BAD_PARAMETER. The other outputs may
    // all point at one int.
    EXPECT_EQ(HAGetPriority(&value, &value, nullptr, &value), 0);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
}

bool HasCapability(int capability) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // CapEff is a hexadecimal mask of the effective capabilities. stoull skips the blank after
        // the colon, and the capability number picks the bit.
        if (line.starts_with("CapEff:")) return (std::stoull(line.substr(7), nullptr, 16) >> capability) & 1;
    }
    // With no CapEff line, the capability counts as absent, so the test is not skipped.
    return false;
}

// On the real file the kernel refuses a negative value when the write
// reaches it: the set must report that, not the buffered print before it.
TEST_F(Priority, RealOomFileRefusalIsReported) {
    // 24 is the Linux number of CAP_SYS_RESOURCE.
    constexpr int kCapSysResource = 24;
    if (HasCapability(kCapSysResource)) {
        GTEST_SKIP() << "this machine may lower out-of-memory values";
    }
    InChild([] {
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // A positive value needs no capability. With adj at INT_MIN, the older file is left
        // unwritten.
        HASetPriority(0, 0, 100, INT_MIN);
        EXPECT_EQ(KWORCErrGet(), ERR_NONE);
        EXPECT_EQ(ReadTextFile("/proc/self/oom_score_adj"), "100\n");
        // The kernel rejects -900 without the capability. The file keeps 100, and the set reports
        // ERR_WRITE_FAILED.
        HASetPriority(0, 0, -900, -13);
        EXPECT_EQ(KWORCErrGet(), ERR_WRITE_FAILED);
        EXPECT_EQ(ReadTextFile("/proc/self/oom_score_adj"), "100\n");
    });
}

// Lengths 0 and 16 both fail with -1. The I/O value of 16384 at end shows the guard restored on
// that failing return as well. The non-storage name ends with I/O 0, meaning no boost was made.
TEST_F(Priority, SerialReadIsBoostedAndRestoredOnEveryReturn) {
    // A class-less I/O priority that comes back best-effort shows the restore ran.
    struct Case {
        const char* len;
        const char* result;
    } cases[] = {{"0", "sn -1\n"}, {"16", "sn -1\n"}};  // a bad length; no serial anywhere
    for (const auto& c : cases) {
        SCOPED_TRACE(c.len);
        EXPECT_EQ(RunWorker(kWorker, {"sn", c.len}, OomBinds(kScoreFile, kAdjFile)),
                  std::string("start 0 0 0 0\n") + c.result + "end 0 16384 0 0\n");
    }
    EXPECT_EQ(RunWorker("zelmscgi_other", {"sn", "16"}, OomBinds(kScoreFile, kAdjFile)),
              "start 0 0 0 0\nsn -1\nend 0 0 0 0\n");
}

}  // namespace
