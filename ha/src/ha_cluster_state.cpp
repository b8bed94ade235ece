/*
 * Sums up the status of both nodes in one cluster state, where the order of the tests sets the
 * priority.
 */
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/status.h"

int HAGetClusterState() {
    if (HAIsRunning() == 0 || HAIsClusterRunning() == 0) return HA_CLUSTER_NOT_RUNNING;
    const int host0 = HANodeGetStatus(HA_NODE_HOST0);
    const int host1 = HANodeGetStatus(HA_NODE_HOST1);
    const auto either = [&](int status) { return host0 == status || host1 == status; };
    // A standalone node outweighs everything else: host0 standalone with host1 online gives
    // HA_CLUSTER_NOT_RUNNING.
    if (either(HA_NODE_STATUS_STANDALONE)) return HA_CLUSTER_NOT_RUNNING;
    if (host0 == HA_NODE_STATUS_ONLINE && host1 == HA_NODE_STATUS_ONLINE) return HA_CLUSTER_ONLINE;
    // An error outweighs a missing status: ONLINE with ERROR gives HA_CLUSTER_ERROR.
    if (either(HA_NODE_STATUS_ERROR)) return HA_CLUSTER_ERROR;
    if (either(HA_NODE_STATUS_ONLINE) && either(HA_NODE_STATUS_NONE)) return HA_CLUSTER_ONE_WITHOUT_STATUS;
    return HA_CLUSTER_OTHER;
}
