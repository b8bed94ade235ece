/*
 * Gives 1 only when the pid-file liveness check on the corosync pid file returns 1, otherwise 0.
 */
#include "ha/status.h"
#include "platform/proc.h"

int HAIsCorosyncRunning() {
    return KWORCProcAliveByPidFile(kHACorosyncPidFile) == 1 ? 1 : 0;
}
