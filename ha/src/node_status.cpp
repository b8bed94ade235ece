/*
 * Turns a node type into a status by resolving it to host0 or host1, reading that host's status
 * bits, and mapping the bits to one status. Host names come from configuration.
 */
#include <cerrno>
#include <cstring>

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/status.h"
#include "node_pair.h"

namespace {

constexpr char kSourceName[] = "node";

// Checks run in order. Any Onfail bit gives ERROR. Offline, alone or with Unclean, gives OFFLINE;
// Offline with anything else, e.g. Offline|Online, gives WARNING_OFFLINE. No Online bit gives
// UNKNOWN, 0 included. Online alone gives ONLINE; Online|Unclean gives WARNING_ONLINE.
int StatusOfBits(int bits) {
    if ((bits & kHACrmOnfail) != 0) return HA_NODE_STATUS_ERROR;
    if (bits == kHACrmOffline || bits == (kHACrmOffline | kHACrmUnclean)) return HA_NODE_STATUS_OFFLINE;
    if ((bits & kHACrmOffline) != 0) return HA_NODE_STATUS_WARNING_OFFLINE;
    if ((bits & kHACrmOnline) == 0) return HA_NODE_STATUS_UNKNOWN;
    if (bits == kHACrmOnline) return HA_NODE_STATUS_ONLINE;
    return HA_NODE_STATUS_WARNING_ONLINE;
}

}  // namespace

const char* HANodeStatusName(int status) {
    // Any value outside STANDALONE to ERROR gets the name at index 0.
    if (status < HA_NODE_STATUS_STANDALONE || status > HA_NODE_STATUS_ERROR) return kHANodeStatusNames[0];
    return kHANodeStatusNames[status];
}

int HANodeGetHost(int nodeType, char* out, int size) {
    const int type = HAConfTypeOfNodeType(nodeType);
    if (out == nullptr || size <= 0 || type == HA_CONF_INVALID) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return 0;
    }
    // An empty configured name is a failure too, so a 1 always comes with a non-empty name.
    if (HAConfGet(type, 0, out, size) != 0 || out[0] == '\0') {
        HA_LOG(LOG_DEBUG, "Failed to get host");
        return 0;
    }
    return 1;
}

int HANodeGetStatus(int nodeType) {
    if (nodeType == 0) return HA_NODE_STATUS_UNKNOWN;
    // This comes before the range check: while HA is down, local and host0 report STANDALONE and
    // any other non-zero type reports NONE, even an out-of-range one.
    if (HAIsRunning() == 0 || HAIsClusterRunning() == 0) {
        return nodeType == HA_NODE_LOCAL || nodeType == HA_NODE_HOST0 ? HA_NODE_STATUS_STANDALONE
                                                                      : HA_NODE_STATUS_NONE;
    }
    if (nodeType < HA_NODE_LOCAL || nodeType > HA_NODE_HOST1) return HA_NODE_STATUS_UNKNOWN;
    const ha::PairNames names = ha::ReadPairNames();
    const int resolved = ha::ResolveNode(nodeType, names);
    if (resolved == 0) {
        HA_LOG(LOG_INFO, "Failed to check node %d", nodeType);
        return HA_NODE_STATUS_UNKNOWN;
    }
    const std::string& host = resolved == HA_NODE_HOST0 ? names.host0 : names.host1;
    // A host whose name is not configured is reported as NONE, not as unknown.
    if (host.empty()) return HA_NODE_STATUS_NONE;
    const int bits = HANodeGetCrmStatus(host.c_str());
    HA_LOG(LOG_INFO, "node:%d. crmst:0x%x", nodeType, bits);
    return StatusOfBits(bits);
}
