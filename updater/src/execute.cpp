#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "platform/errors.h"
#include "updater/progress.h"

namespace {
constexpr char kSourceName[] = "updater";
}

int UPDTExecute(const char* szCmd) {
    if (szCmd == nullptr) return -1;
    errno = 0;
    const int status = std::system(szCmd);
    // Callers name the reason of a failure (%m): system()'s own, 0 when the
    // command ran and failed, never one this function's log line leaves.
    const int systemErrno = errno;
    int ret = -1;
    if (status != -1) {
        // A shell killed by a signal has not run the command to its end:
        // report 128 + signal, as the shell itself would, never success.
        ret = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (ret == 0) return 0;
    }
    KWOR_SYSLOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, szCmd, ret);
    errno = systemErrno;
    return -1;
}
