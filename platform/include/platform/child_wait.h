// Waiting for a child the caller started itself: the same waits the
// platform's runners use, for code that must fork on its own (a program
// started with an environment of its own making).
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace platform_detail {

// waitpid() without options, repeated while interrupted. 0 with the raw status
// in *status, or the errno of the failure (ECHILD: already reaped).
int WaitForChild(pid_t pid, int* status);

// The exit code of a raw wait status, or -1 when the child did not exit.
int ExitCodeOf(int status);

// While alive, SIGCHLD neither is ignored nor carries SA_NOCLDWAIT, so the
// kernel keeps an exited child for waitpid(); the caller's action comes back
// afterwards. Ids and dispositions are process-wide: not for concurrent use
// with code that changes SIGCHLD itself.
class ChildStatusKept {
public:
    ChildStatusKept();
    ~ChildStatusKept();
    ChildStatusKept(const ChildStatusKept&) = delete;
    ChildStatusKept& operator=(const ChildStatusKept&) = delete;

private:
    struct sigaction saved_ {};
    bool changed_ = false;
};

}  // namespace platform_detail
