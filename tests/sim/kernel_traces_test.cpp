// System call 405 as the appliance's kernel serves it, and the timed trace
// of writes to the progress file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sim/devices/control.h"
#include "sim/devices/traces_control.h"
#include "support/sim.h"

namespace {

using sim::traces::Sys405Call;

// Returns the calling thread's name as prctl gives it, at most 15 characters plus the terminator;
// the sys405 trace records each caller under this name.
std::string ProgramName() {
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

class KernelTraces : public testing::Test {
protected:
    // Starts each test with no fault rules, an empty sys405 record and the progress trace off, so
    // earlier tests cannot leak calls or writes into the checks.
    void SetUp() override {
        sim::faults::ClearFaults();
        sim::traces::ForgetSys405Calls();
        sim::traces::StopProgressTrace();
    }
    void TearDown() override { sim::faults::ClearFaults(); }
};

TEST_F(KernelTraces, Sys405SucceedsTracesItsArgumentAndFailsByRule) {
    using sim::faults::FailFrom;
    using sim::faults::FailOnce;
    using sim::faults::kSys405Device;
    using sim::faults::Op;
    // Each case makes three calls with the arguments 1, 0, 1. FailOnce at count 2 fails only the
    // second call, FailFrom at count 1 fails every call, and a write rule on device 1 leaves the
    // system call alone.
    struct Case {
        std::vector<sim::faults::Rule> rules;
        std::vector<int> errors;  // of three calls with 1, 0, 1
        bool fires = true;        // false: the rule watches other calls
    } cases[] = {
        {{}, {0, 0, 0}},
        {{FailOnce(kSys405Device, Op::kCall, 2, EPERM)}, {0, EPERM, 0}},
        {{FailFrom(kSys405Device, Op::kCall, 1, ENOSYS)}, {ENOSYS, ENOSYS, ENOSYS}},
        {{FailFrom(1, Op::kWrite, 1, EIO)}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.empty() ? "" : sim::faults::FormatRule(c.rules[0]));
        // Cleared for each case, so the comparison sees only this case's three calls.
        sim::traces::ForgetSys405Calls();
        ASSERT_TRUE(sim::faults::SetFaults(c.rules));
        std::vector<Sys405Call> expected;
        const long arguments[] = {1, 0, 1};
        for (int i = 0; i < 3; ++i) {
            errno = 0;
            const long result = syscall(405, arguments[i]);
            EXPECT_EQ(result, c.errors[i] == 0 ? 0 : -1);
            EXPECT_EQ(errno, c.errors[i]);
            // Every call is traced, failed ones too, with its caller, argument and errno.
            expected.push_back({ProgramName(), arguments[i], c.errors[i]});
        }
        EXPECT_EQ(sim::traces::Sys405Calls(), expected);
        if (!c.rules.empty()) {
            // RuleFired(0, ...) reports whether the first rule of the list was reached.
            EXPECT_EQ(sim::faults::RuleFired(0, c.rules[0]), c.fires);
        }
    }
}

TEST_F(KernelTraces, RulesForTheCallAreWrittenInTheControlFormat) {
    // The fifth field, 1, is the number of calls that fail and is written as "once"; the empty
    // last field names no program.
    EXPECT_EQ(sim::faults::FormatRule({sim::faults::kSys405Device, sim::faults::Op::kCall, 2, EPERM, 1, ""}),
              "sys405 call 2 EPERM once\n");
}

// Calls other than 405 pass through with their arguments and results, errors included, and are
// never added to the sys405 record.
TEST_F(KernelTraces, OtherSystemCallsReachTheKernelWithTheirArguments) {
    EXPECT_EQ(syscall(SYS_getpid), getpid());
    char buffer[8] = {};
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(syscall(SYS_write, pipeFds[1], "abc", 3), 3);
    EXPECT_EQ(syscall(SYS_read, pipeFds[0], buffer, sizeof(buffer)), 3);
    EXPECT_STREQ(buffer, "abc");
    errno = 0;
    EXPECT_EQ(syscall(SYS_close, 9999), -1);
    EXPECT_EQ(errno, EBADF);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_TRUE(sim::traces::Sys405Calls().empty());
}

TEST_F(KernelTraces, ProgressWritesAreTracedInOrderWhileTheTraceIsOn) {
    // Opens without O_TRUNC, so each text overwrites the file from offset 0; the padding keeps
    // each text at least as long as the one before it.
    auto writeText = [](const char* path, const char* text) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
        close(fd);
    };
    writeText("/tmp/update.progress", "A:0:      ");  // before the trace: not seen
    ASSERT_TRUE(sim::traces::StartProgressTrace());
    writeText("/tmp/update.progress", "A:10:      ");
    writeText("/tmp/update.message", "extramsg=\"x\"");  // another file
    writeText("/tmp/update.progress", "P:0:       ");
    // Only the two progress-file writes made while the trace was on are kept, in order and with
    // non-decreasing timestamps.
    const auto writes = sim::traces::ProgressWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].text, "A:10:      ");
    EXPECT_LE(writes[0].ns, writes[1].ns);
    // ProgressTexts gives the same writes with their trailing spaces removed.
    EXPECT_EQ(sim::traces::ProgressTexts(), (std::vector<std::string>{"A:10:", "P:0:"}));
    sim::traces::StopProgressTrace();
    // After StopProgressTrace, ProgressWrites returns nothing, even for this later write.
    writeText("/tmp/update.progress", "R:0:       ");
    EXPECT_TRUE(sim::traces::ProgressWrites().empty());
}

}  // namespace
