#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/proc.h"
#include "proc_child.h"

namespace {

// A program that cannot be run ends its child by a signal, so that a waiting
// caller tells it from any exit code the program could return. No core file:
// there is nothing in it to look at.
[[noreturn]] void ExecOrAbort(const char* szPath, const char* const argv[]) {
    platform_detail::RedirectStdioToNull();
    execv(szPath, const_cast<char* const*>(argv));
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}

}  // namespace

int KWORCProcExecv(const char* szPath, const char* const argv[], int fWait) {
    if (szPath == nullptr || argv == nullptr) return -1;
    const platform_detail::ChildStatusKept statusKept;
    const int child = KWORCProcForkEx(fWait != 0 ? 0 : PROC_FORK_DAEMON);
    if (child == 0) ExecOrAbort(szPath, argv);
    if (child < 0) return -1;
    if (fWait == 0) return 0;
    int status = 0;
    if (platform_detail::WaitForChild(child, &status) != 0) return -1;
    return platform_detail::ExitCodeOf(status);
}
