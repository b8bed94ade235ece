/*
 * Pacemaker counts as running when its pid file names a live process; the cluster counts as
 * running only when both corosync and pacemaker do.
 */
#include "ha/ha.h"
#include "ha/status.h"
#include "platform/proc.h"

namespace {
constexpr char kSourceName[] = "ha";
}  // namespace

int HAIsPacemakerRunning() {
    return KWORCProcAliveByPidFile(kHAPacemakerPidFile) == 1 ? 1 : 0;
}

int HAIsClusterRunning() {
    const int corosync = HAIsCorosyncRunning();
    const int pacemaker = HAIsPacemakerRunning();
    // One running without the other is logged as an error.
    if (corosync != pacemaker) HA_LOG(LOG_ERR, "ERROR. corosync:%d. pcmk:%d.", corosync, pacemaker);
    return corosync == 1 && pacemaker == 1 ? 1 : 0;
}
