#include <signal.h>

#include <cerrno>

#include "platform/proc.h"

int KWORCProcAlive(int pid) {
    // kill() reads 0 and negative numbers as process groups, not as a process.
    if (pid <= 0) return 0;
    // Another user's process exists even though it may not be signalled.
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
