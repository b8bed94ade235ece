// What the process functions share about children: preparing their standard
// descriptors, waiting for them, and keeping their exit status from being
// thrown away by the caller's SIGCHLD disposition.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <vector>

namespace platform_detail {

enum class ArgvBuilt { kOk, kTooMany, kNoMemory };

// The argument vector {szPath, the NULL-terminated variable arguments, NULL}
// for execv(). More than maxArguments arguments are refused, not cut short.
ArgvBuilt BuildArgv(std::vector<const char*>& argv, const char* szPath, va_list args,
                    size_t maxArguments = static_cast<size_t>(-1));

// "/dev/null" onto descriptors 0, 1 and 2; nothing happens when it cannot be
// opened. Async-signal-safe, for the child side of a fork.
void RedirectStdioToNull();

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
