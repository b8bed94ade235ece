#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/lock.h"
#include "platform/proc.h"
#include "proc_child.h"

namespace {

constexpr char kSourceName[] = "proc_fork";
constexpr int kFirstInheritedFd = 3;

void ResetNice() {
    setpriority(PRIO_PROCESS, 0, 0);
}

void ClearEnvironment() {
    const char* path = std::getenv("PATH");
    const bool hadPath = path != nullptr;
    // A copy: clearenv() may free the string getenv() pointed at.
    std::string keptPath = hadPath ? path : "";
    clearenv();
    if (hadPath) setenv("PATH", keptPath.c_str(), 1);
}

void CloseLockFiles() {
    KWORIFileLockTableClose();
}

void CloseInheritedFds() {
    const long openMax = sysconf(_SC_OPEN_MAX);
    if (openMax <= kFirstInheritedFd) return;
    const auto last = static_cast<unsigned>(openMax - 1);
    // One call, where the limit may allow a million descriptors; the loop is
    // for kernels without it.
    if (close_range(kFirstInheritedFd, last, 0) == 0) return;
    for (unsigned fd = kFirstInheritedFd; fd <= last; ++fd) close(static_cast<int>(fd));
}

void Detach() {
    const pid_t grandchild = fork();
    if (grandchild < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        _exit(255);
    }
    if (grandchild > 0) _exit(0);
    usleep(1);
}

void NewSession() {
    setsid();
}

void ChdirRoot() {
    // A child that cannot leave its directory still runs; the program decides.
    if (chdir("/") != 0) return;
}

struct ChildStep {
    int flags;  // the step runs when any of these bits is set
    void (*run)();
};

// The order of this table is the order in which the child is prepared.
constexpr ChildStep kChildSteps[] = {
    {PROC_FORK_RESET_NICE, ResetNice},
    {PROC_FORK_CLEAR_ENV, ClearEnvironment},
    {PROC_FORK_CLOSE_LOCKS | PROC_FORK_CLOSE_FDS, CloseLockFiles},
    {PROC_FORK_NULL_STDIO, platform_detail::RedirectStdioToNull},
    {PROC_FORK_CLOSE_FDS, CloseInheritedFds},
    {PROC_FORK_DAEMON, Detach},
    {PROC_FORK_SETSID, NewSession},
    {PROC_FORK_CHDIR_ROOT, ChdirRoot},
};

// The parent's side of PROC_FORK_DAEMON: 1 once the intermediate child is gone.
int ReapIntermediate(pid_t child) {
    int status = 0;
    const int err = platform_detail::WaitForChild(child, &status);
    if (err == ECHILD) return 1;
    if (err != 0) return -1;
    return platform_detail::ExitCodeOf(status) == 0 ? 1 : -1;
}

}  // namespace

int KWORCProcForkEx(int flags) {
    // Unflushed output would otherwise be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        KWOR_ERR_SET(ERR_FORK_FAILED);
        return -1;
    }
    if (child > 0) return (flags & PROC_FORK_DAEMON) != 0 ? ReapIntermediate(child) : child;
    for (const ChildStep& step : kChildSteps) {
        if ((flags & step.flags) != 0) step.run();
    }
    return 0;
}
