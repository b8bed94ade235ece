/*
 * Classifies what the local or remote node runs. The checks run in order: HA running, safe mode,
 * the node online, then marker resources located on the node's host, then whether all end
 * resources run there.
 */
#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/util.h"
#include "libcrm_internal.h"

namespace {

constexpr char kSourceName[] = "node";


}  // namespace

int HANodeGetResourceState(int nodeType) {
    if ((nodeType != HA_NODE_LOCAL && nodeType != HA_NODE_REMOTE) || HAIsRunning() == 0) {
        return HA_RESOURCE_STATE_NONE;
    }
    if (HAIsSafeMode() == 1) return HA_RESOURCE_STATE_SAFE_MODE;
    if (HANodeGetStatus(nodeType) != HA_NODE_STATUS_ONLINE) return HA_RESOURCE_STATE_NONE;
    char host[kHAHostnameSize] = {};
    if (HANodeGetHost(nodeType, host, sizeof host) != 1) {
        HA_LOG(LOG_ERR, "Failed to get node's hostname");
        return HA_RESOURCE_STATE_NONE;
    }
    // DUMMY_END is checked first, so a node holding both markers reports
    // HA_RESOURCE_STATE_ALL_END.
    if (HACrmLocateResource(host, "DUMMY_END") == 1) return HA_RESOURCE_STATE_ALL_END;
    if (HACrmLocateResource(host, "DUMMY_START") == 1) return HA_RESOURCE_STATE_STARTING;
    if (ha::AllEndResourcesRunOn(host)) return HA_RESOURCE_STATE_SERVICES;
    return HA_RESOURCE_STATE_ONLINE;
}

int HANodeGetLocalResourceState() {
    // The boost lasts for the whole query and its destructor puts the old priority back on return.
    const ha::PriorityBoost boost;
    return HANodeGetResourceState(HA_NODE_LOCAL);
}
