// The test environment itself: every test process has its own appliance root.
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include "support/sim.h"

namespace {

using namespace zelm::test;

// A pid below 100 shows the test runs in a fresh pid namespace.
TEST(SimSupport, RunsInsideTheSandbox) {
    EXPECT_TRUE(InSandbox());
    EXPECT_EQ(getpid() > 1 && getpid() < 100, true) << "not in a fresh pid namespace";
}

TEST(SimSupport, CapturesSystemLogLinesFromThisAndChildProcesses) {
    // Clearing first makes the count exact: one line from syslog in this process and one from
    // logger in a child, in that order, each with its ident, level and formatted message.
    ClearCapturedSyslog();
    openlog("simtest", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s:%d parent line", "sim", 7);
    closelog();
    ASSERT_EQ(system("logger -t childtool -p user.warning 'child line'"), 0);
    auto lines = CapturedSyslog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].ident, "simtest");
    EXPECT_EQ(lines[0].level(), LOG_ERR);
    EXPECT_EQ(lines[0].message, "sim:7 parent line");
    EXPECT_EQ(lines[1].ident, "childtool");
    EXPECT_EQ(lines[1].level(), LOG_WARNING);
    EXPECT_EQ(lines[1].message, "child line");
    ClearCapturedSyslog();
    EXPECT_TRUE(CapturedSyslog().empty());
}

}  // namespace
