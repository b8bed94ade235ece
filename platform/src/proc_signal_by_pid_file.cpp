/*
 * Sends a signal to the process named in a pid file; signal 0 sends nothing and serves as the
 * liveness test.
 */
#include <signal.h>

#include "platform/errors.h"
#include "platform/proc.h"

namespace {
constexpr char kSourceName[] = "proc_signal_by_pid_file";
}

int KWORCProcSignalByPidFile(const char* szPath, int signal) {
    if (szPath == nullptr || signal < 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const int pid = KWORCProcPidFileRead(szPath);
    // kill would take 0 or a negative pid as a process group.
    if (pid <= 0) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        return -1;
    }
    if (kill(pid, signal) != 0) {
        KWOR_ERR_SET(ERR_SYSCALL_FAILED);
        return -1;
    }
    return 0;
}

int KWORCProcAliveByPidFile(const char* szPath) {
    return KWORCProcSignalByPidFile(szPath, 0) == 0 ? 1 : 0;
}
