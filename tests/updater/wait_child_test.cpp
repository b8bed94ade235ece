// Waiting for a child while reporting: the wait ends with the child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "wait_child.h"

namespace {

// In the child, _exit(127) runs only if execl fails, so the child never returns into the test
// runner. A fork failure returns -1 unchanged.
pid_t Start(const char* seconds, int exitCode) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", (std::string("sleep ") + seconds + "; exit " + std::to_string(exitCode)).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

TEST(WaitChildTicking, TicksEverySecondAndReturnsTheChildsStatus) {
    int ticks = 0;
    // A child that sleeps 2.3 seconds should see a tick at once and then ticks at about 1 and 2
    // seconds, so at least three. The limit of five allows for timing slack.
    const int status = updater_detail::WaitChildTicking(Start("2.3", 3), [&] { ++ticks; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_GE(ticks, 3) << "at once, then at least once a second";
    EXPECT_LE(ticks, 5);
}

TEST(WaitChildTicking, AShortChildEndsTheWaitBeforeTheNextTick) {
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    // A child of 0.05 seconds must end the wait as soon as it exits, not at the next one-second
    // tick.
    const int status = updater_detail::WaitChildTicking(Start("0.05", 0), [&] { ++ticks; });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LE(ticks, 2);
    EXPECT_LT(waited, std::chrono::milliseconds(900)) << "the wait must not sleep out the second";
}

TEST(WaitChildTicking, ANonChildCannotBeWaitedFor) {
    int ticks = 0;
    // Process 1 is never a child of the test process, so it cannot be waited for and -1 is
    // expected.
    EXPECT_EQ(updater_detail::WaitChildTicking(1, [&] { ++ticks; }), -1);
}

}  // namespace
