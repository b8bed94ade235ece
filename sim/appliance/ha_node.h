// The high-availability role of the simulated appliance: what the cluster
// package leaves on a node that does not run high availability, on the
// active node of a pair and on the passive one. No cluster program runs; the
// state is the configuration keys and the marker files under "/tmp".
#pragma once

#include <string>

namespace sim {

enum class HaNode {
    kNotHa,    // the model supports it, "runha" is "no", no marker yet
    kActive,   // runs, and "/tmp/ha_role_active" is there
    kPassive,  // runs, without the role file
};

// Sets "support_ha" of "/etc.defaults/zelminfo.conf" and "runha" of
// "/etc/zelminfo.conf" (other keys kept), "/tmp/.ha.running" and the role
// file, and removes answers kept from before. "" or what went wrong.
std::string MakeHaNode(HaNode node);

}  // namespace sim
