/*
 * Works out which configured host of the pair this machine is. ReadPairNames gathers this
 * machine's original host name and the configured host0 and host1 names. ResolveNode uses them to
 * map the local and remote node types to HA_NODE_HOST0 or HA_NODE_HOST1.
 */
#include "node_pair.h"

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/util.h"

namespace {

constexpr char kSourceName[] = "node";

std::string ConfiguredHost(int type) {
    char name[kHAHostnameSize] = {};
    // HAConfGet's result is not checked; the name is whatever text the zero-filled buffer holds
    // afterwards.
    HAConfGet(type, 0, name, sizeof name);
    return name;
}

}  // namespace

namespace ha {

PairNames ReadPairNames() {
    PairNames names;
    char machine[kHAHostnameSize] = {};
    names.machineKnown = HAGetOriginalHostname(machine) > 0;
    if (names.machineKnown) {
        names.machine = machine;
    } else {
        HA_LOG(LOG_ERR, "Failed to get host name");
    }
    names.host0 = ConfiguredHost(HA_CONF_HOST0);
    names.host1 = ConfiguredHost(HA_CONF_HOST1);
    return names;
}

int ResolveNode(int nodeType, const PairNames& names) {
    if (nodeType != HA_NODE_LOCAL && nodeType != HA_NODE_REMOTE) return nodeType;
    const bool local = nodeType == HA_NODE_LOCAL;
    // An unknown machine name is "", so it equals an unconfigured host0: with both "", local
    // resolves to HA_NODE_HOST0.
    if (names.host0 == names.machine) return local ? HA_NODE_HOST0 : HA_NODE_HOST1;
    if (names.host1 == names.machine) return local ? HA_NODE_HOST1 : HA_NODE_HOST0;
    return 0;
}

}  // namespace ha
