/*
 * Runs a program with a NULL-terminated variadic argument list and waits for it, returning its
 * exit code. KWORCProcExecl forks with the caller's flags and no argument limit, while KWORCExec
 * uses KWOR_EXEC_FLAGS and at most four arguments. Both build and check argv, then fork and wait
 * under a ChildStatusKept guard so that the child's status can be collected.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include "platform/cred.h"
#include "platform/errors.h"
#include "platform/proc.h"
#include "proc_child.h"

namespace {

constexpr char kSourceName[] = "proc_execl";
constexpr size_t kExecMaxArguments = 4;
// Exit code of a child that did not exec; it cannot be told apart from a program that exits 255
// itself.
constexpr int kCannotRun = 255;

[[noreturn]] void ExecInChild(const char* szPath, int flags, const std::vector<const char*>& argv) {
    // With PROC_EXEC_AS_OWNER, the exec is tried only when SwitchCredentialsByExecutable returns
    // nonzero; a zero return ends the child with kCannotRun.
    if ((flags & PROC_EXEC_AS_OWNER) == 0 || SwitchCredentialsByExecutable(szPath, true) != 0) {
        execv(szPath, const_cast<char* const*>(argv.data()));
    }
    _exit(kCannotRun);
}

int RunAndWait(const char* szPath, int flags, const std::vector<const char*>& argv) {
    int result = -1;
    {
        // The guard spans the fork and the wait and is gone before the error is set.
        const platform_detail::ChildStatusKept statusKept;
        const int child = KWORCProcForkEx(flags);
        if (child == 0) ExecInChild(szPath, flags, argv);
        if (child > 0) {
            int status = 0;
            const int err = platform_detail::WaitForChild(child, &status);
            // ECHILD counts as success with result 0. Any other wait error, a failed fork, or a
            // child ended by a signal leaves -1 and sets ERR_CHILD_FAILED.
            if (err == ECHILD) {
                result = 0;
            } else if (err == 0) {
                result = platform_detail::ExitCodeOf(status);
            }
        }
    }
    if (result == -1) KWOR_ERR_SET(ERR_CHILD_FAILED);
    return result;
}

// The argument list checks shared by both entry points; 0 when argv is ready.
int CheckArgv(const char* szPath, platform_detail::ArgvBuilt built) {
    // A NULL path is caught only here, after BuildArgv has already stored it as argv[0].
    if (szPath == nullptr || built == platform_detail::ArgvBuilt::kTooMany) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (built == platform_detail::ArgvBuilt::kNoMemory) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}

}  // namespace

int KWORCProcExecl(const char* szPath, int flags, ...) {
    std::vector<const char*> argv;
    va_list args;
    va_start(args, flags);
    const auto built = platform_detail::BuildArgv(argv, szPath, args);
    va_end(args);
    if (CheckArgv(szPath, built) != 0) return -1;
    return RunAndWait(szPath, flags, argv);
}

int KWORCExec(const char* szPath, ...) {
    std::vector<const char*> argv;
    va_list args;
    va_start(args, szPath);
    const auto built = platform_detail::BuildArgv(argv, szPath, args, kExecMaxArguments);
    va_end(args);
    if (CheckArgv(szPath, built) != 0) return -1;
    return RunAndWait(szPath, KWOR_EXEC_FLAGS, argv);
}
