/*
 * Builds the path of a synchronized log for a node and log kind. The node type is resolved to
 * host0 or host1 through the pair names, and that decides between the left and right file. The
 * kind decides the file name prefix.
 */
#include <cerrno>
#include <cstring>

#include "ha/ha.h"
#include "ha/node.h"
#include "ha/status.h"
#include "ha/util.h"
#include "node_pair.h"

namespace {

constexpr char kSourceName[] = "node";

struct LogKind {
    int kind;
    const char* prefix;
};
// Only kinds 0 and 1 have a prefix; any other kind is refused.
constexpr LogKind kLogKinds[] = {{0, "zelmha_"}, {1, "zelmlogset_"}};

const char* PrefixOf(int kind) {
    for (const LogKind& row : kLogKinds) {
        if (row.kind == kind) return row.prefix;
    }
    return nullptr;
}

}  // namespace

int HANodeGetSyncLogPath(int nodeType, int kind, char* out, int size) {
    if (out == nullptr || size <= 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    if (nodeType == 0) {
        HA_LOG(LOG_WARNING, "Unknown node type");
        return -1;
    }
    if (HAIsRunning() == 0 || HAIsClusterRunning() == 0) {
        HA_LOG(LOG_WARNING, "HA is not running");
        return -1;
    }
    const ha::PairNames names = ha::ReadPairNames();
    // Without this machine's name not even host0 and host1 are trusted to be
    // the pair it belongs to.
    const int resolved = names.machineKnown ? ha::ResolveNode(nodeType, names) : 0;
    // The prefix is checked before the resolved node, so a bad kind is reported even when the node
    // is also unknown.
    const char* prefix = PrefixOf(kind);
    if (prefix == nullptr) {
        HA_LOG(LOG_ERR, "Failed to get log prefix");
        return -1;
    }
    // Resolution gives 0 for an unmatched name, and passes other node types through unchanged, so
    // they are refused here.
    if (resolved != HA_NODE_HOST0 && resolved != HA_NODE_HOST1) {
        HA_LOG(LOG_ERR, "Unknown node type: %d", resolved);
        return -1;
    }
    // host0 takes "left" and host1 takes "right"; e.g. kind 1 for host1 gives
    // "/var/lib/ha/sync/zelmlogset_right.log". A path too long for size gives -1.
    const int written = resolved == HA_NODE_HOST0 ? HASnprintf(out, static_cast<unsigned>(size),
                                                               "/var/lib/ha/sync/%sleft.log", prefix)
                                                  : HASnprintf(out, static_cast<unsigned>(size),
                                                               "/var/lib/ha/sync/%sright.log", prefix);
    return written >= 0 ? 0 : -1;
}
