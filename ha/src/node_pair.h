// Which configured host of the pair this machine is.
#pragma once

#include <string>

namespace ha {

struct PairNames {
    bool machineKnown = false;  // this machine's original host name could be read
    std::string machine;        // "" when not known
    std::string host0;          // "" when not configured
    std::string host1;
};

// This machine's original host name (a failure logged) and the configured
// names of host0 and host1.
PairNames ReadPairNames();

// HA_NODE_HOST0 or HA_NODE_HOST1 for local and remote node types, by which
// configured name equals this machine's (host0 first); 0 when neither does.
// Other node types come back as they are.
int ResolveNode(int nodeType, const PairNames& names);

}  // namespace ha
