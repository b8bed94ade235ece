/*
 * Child-process helpers shared by the process functions: an execv argument vector built from
 * variadic arguments, stdio pointed at /dev/null, a wait that survives EINTR, exit status
 * decoding, and a scope guard that makes SIGCHLD keep exit statuses for waitpid and restores the
 * caller's disposition afterwards.
 */
#include "proc_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace platform_detail {

ArgvBuilt BuildArgv(std::vector<const char*>& argv, const char* szPath, va_list args, size_t maxArguments) {
    argv.clear();
    try {
        argv.push_back(szPath);
        for (const char* arg = va_arg(args, const char*); arg != nullptr; arg = va_arg(args, const char*)) {
            // The check runs before each push, while argv holds szPath plus the arguments so far,
            // so at most maxArguments arguments are taken; with 4, a fifth argument returns
            // kTooMany.
            if (argv.size() > maxArguments) return ArgvBuilt::kTooMany;
            argv.push_back(arg);
        }
        argv.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return ArgvBuilt::kNoMemory;
    }
    return ArgvBuilt::kOk;
}

void RedirectStdioToNull() {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(null, fd);
    if (null > STDERR_FILENO) close(null);
}

int WaitForChild(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0) {
        // Other failures come back as their errno value, for example ECHILD when there is no such
        // child to wait for.
        if (errno != EINTR) return errno;
    }
    return 0;
}

int ExitCodeOf(int status) {
    // A child that did not end by exit, for example one killed by a signal, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildStatusKept::ChildStatusKept() {
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
    struct sigaction kept = current;
    // An ignored SIGCHLD and SA_NOCLDWAIT both make the kernel discard children's statuses; both
    // are undone. When neither applies, the disposition is left untouched.
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (ignored) kept.sa_handler = SIG_DFL;
    kept.sa_flags &= ~SA_NOCLDWAIT;
    if (!ignored && kept.sa_flags == current.sa_flags) return;
    if (sigaction(SIGCHLD, &kept, nullptr) == 0) {
        // The destructor restores the saved disposition only when this change succeeded.
        saved_ = current;
        changed_ = true;
    }
}

ChildStatusKept::~ChildStatusKept() {
    if (changed_) sigaction(SIGCHLD, &saved_, nullptr);
}

}  // namespace platform_detail
