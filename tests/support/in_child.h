// Running a test body in a forked child: fresh process-wide state, other
// credentials or mounts that must not outlive the case.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace zelm::test {

// Forks a child that runs body and exits 1 when any expectation in it
// failed (its messages written out first); -1 when no child could be made.
inline pid_t ForkBody(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        std::fflush(nullptr);  // the child's failure messages, before _exit drops them
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return pid;
}

// Runs body in a forked child and fails when any expectation in it failed.
inline void InChild(const std::function<void()>& body) {
    const pid_t pid = ForkBody(body);
    ASSERT_GE(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's expectations failed";
}

// InChild, but the child is killed and the test fails when it has not ended
// within `seconds`: a call that waits for ever on something planted shows as
// a failure, not as a suite that never ends.
inline void InChildWithin(int seconds, const std::function<void()>& body) {
    const pid_t pid = ForkBody(body);
    ASSERT_GE(pid, 0);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int polled = -1;
    if (ended >= 0) {
        pollfd watch{ended, POLLIN, 0};
        do {
            polled = poll(&watch, 1, seconds * 1000);
        } while (polled < 0 && errno == EINTR);
        close(ended);
    } else {
        ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
    }
    if (polled <= 0) kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_GT(polled, 0) << "the call still waited after " << seconds << " s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's expectations failed";
}

}  // namespace zelm::test
