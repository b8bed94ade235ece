/*
 * Forks, and only in the child points descriptors 0, 1 and 2 at /dev/null; the parent gets the
 * child's pid, or -1 after the failure is logged.
 */
#include <unistd.h>

#include "platform/errors.h"
#include "platform/proc.h"
#include "proc_child.h"

namespace {
constexpr char kSourceName[] = "proc_fork_close_io";
}

int KWORCProcFork() {
    const pid_t child = fork();
    if (child < 0) {
        KWOR_SYSLOG(LOG_ERR, "fork error, errno=%m");
        return -1;
    }
    if (child == 0) platform_detail::RedirectStdioToNull();
    return child;
}
