// The two machines of a pair by node type: their host names, their status
// from the cluster's node status file, the overall state of the pair and the
// paths of their synchronisation logs.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

enum HANodeType : int {
    HA_NODE_LOCAL = 1,   // this machine
    HA_NODE_REMOTE = 2,  // its peer
    HA_NODE_HOST0 = 3,   // the pair's first configured host
    HA_NODE_HOST1 = 4,   // the pair's second configured host
};

enum HANodeStatus : int {
    HA_NODE_STATUS_UNKNOWN = 0,
    HA_NODE_STATUS_STANDALONE = 1,
    HA_NODE_STATUS_NONE = 2,
    HA_NODE_STATUS_ONLINE = 3,
    HA_NODE_STATUS_WARNING_ONLINE = 4,
    HA_NODE_STATUS_WARNING_OFFLINE = 5,
    HA_NODE_STATUS_OFFLINE = 6,
    HA_NODE_STATUS_ERROR = 7,
};

inline constexpr const char* kHANodeStatusNames[] = {
    "unknown", "standalone", "none", "online", "warning_online", "warning_offline", "offline", "error",
};

enum HAClusterState : int {
    HA_CLUSTER_ONLINE = 1,              // both hosts online
    HA_CLUSTER_OTHER = 2,               // any other combination
    HA_CLUSTER_ERROR = 3,               // a host in error
    HA_CLUSTER_NOT_RUNNING = 4,         // no high availability or cluster stack, or a host standalone
    HA_CLUSTER_ONE_WITHOUT_STATUS = 5,  // one host online, the other without status
};

// What runs on a node, by HANodeGetResourceState.
enum HANodeResourceState : int {
    HA_RESOURCE_STATE_NONE = 0,       // not running, not online, another node type, or no host name
    HA_RESOURCE_STATE_ALL_END = 1,    // "DUMMY_END" runs there
    HA_RESOURCE_STATE_SERVICES = 2,   // "CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST" and "DRBD" run there
    HA_RESOURCE_STATE_ONLINE = 3,     // online, none of the above
    HA_RESOURCE_STATE_STARTING = 4,   // "DUMMY_START" runs there (and "DUMMY_END" does not)
    HA_RESOURCE_STATE_SAFE_MODE = 5,  // safe mode
};

// Written by the cluster side into kHADir; read only while both are root's
// or this user's.
inline constexpr char kHANodeStatusPath[] = "/tmp/ha/ha_node_status";

// The crm status bits the words of a node status line give.
struct HACrmWord {
    const char* word;
    int bit;
};
inline constexpr HACrmWord kHACrmWords[] = {
    {"UNCLEAN", 0x2}, {"ONLINE", 0x4}, {"OFFLINE", 0x8}, {"STANDBY", 0x10}, {"ONFAIL", 0x20}, {"PENDING", 0x40},
};
inline constexpr int kHACrmUnclean = 0x2;
inline constexpr int kHACrmOnline = 0x4;
inline constexpr int kHACrmOffline = 0x8;
inline constexpr int kHACrmOnfail = 0x20;

// The status's name; "unknown" for any value outside 1..7.
const char* HANodeStatusName(int status);

// The host name of a node type into out (size bytes). 1 when a non-empty
// name was written, else 0.
int HANodeGetHost(int nodeType, char* out, int size);

// The crm status bits of the host in the node status file; 0 when it has
// none or on failure.
int HANodeGetCrmStatus(const char* host);

// The status of a node type.
int HANodeGetStatus(int nodeType);

// The overall state of the pair from the status of host0 and host1.
int HAGetClusterState();

// The path of a node's synchronisation log (kind 0: "zelmha_", 1:
// "zelmlogset_") into out (size bytes). 0, or -1.
int HANodeGetSyncLogPath(int nodeType, int kind, char* out, int size);

// The resource state of the local (1) or remote (2) node.
int HANodeGetResourceState(int nodeType);
// The same for the local node, under the priority boost.
int HANodeGetLocalResourceState();

namespace ha {

// Host name -> crm status bits of the node status file's content: the text
// before a line's first ":" names the host, the words anywhere after it give
// the bits, the last line of a host decides; lines without ":" are ignored.
std::unordered_map<std::string, int> ParseNodeStatus(std::string_view content);

}  // namespace ha
