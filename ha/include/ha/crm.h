// The cluster's resources, constraints and nodes, driven through the cluster
// package's command-line tools: queries of the cluster configuration, changes
// repeated until a query shows them, the rule constraints, where resources
// run, the IP address resource's agent, standby and online, the wait for the
// local resources, the member list and the unbinding of the peer.
//
// Every tool is started by its path with an argument vector; no shell ever
// sees a host name or an id. Host names and ids outside [A-Za-z0-9._-] are
// refused before anything runs.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

inline constexpr char kHACrmCibadmin[] = "/var/packages/Pairvane/target/usr/bin/cibadmin";
inline constexpr char kHACrmShell[] = "/var/packages/Pairvane/target/usr/bin/crm";
inline constexpr char kHACrmResource[] = "/var/packages/Pairvane/target/usr/bin/crm_resource";
inline constexpr char kHACrmNode[] = "/var/packages/Pairvane/target/usr/bin/crm_node";
inline constexpr char kHACrmObjctl[] = "/var/packages/Pairvane/target/usr/bin/corosync-objctl";
inline constexpr char kHACrmIPaddr2[] = "/var/packages/Pairvane/target/lib/ocf/resource.d/zelmorin/IPaddr2";
inline constexpr char kHACrmOcfRootEnv[] = "OCF_ROOT=/var/packages/Pairvane/target/lib/ocf";

inline constexpr int kHACrmTextSize = 1024;  // XPaths, XML texts, ids

// Rule constraints: location constraints of "DUMMY_START" with the score
// "-INFINITY" on one node, one id per rule ("RULE_SB_%s" with the node's host).
struct HACrmRule {
    int rule;
    const char* id;
};
inline constexpr int kHACrmRuleStandby = 5;
inline constexpr HACrmRule HA_CRM_RULES[] = {
    {0, "RULE_SYNC_DONE"}, {1, "RULE_SPACE_SYNC"}, {2, "RULE_SERV_FAIL"},   {3, "RULE_MEMSIZE"},
    {4, "RULE_PING_SERVER"}, {5, "RULE_SB_%s"},    {6, "RULE_VER_MISMATCH"},
};

inline constexpr char kHACrmStandbyFailedPrefix[] = "/var/lib/ha/ha_standby_failed";

// Queries of the cluster configuration. A tool that cannot run reads as
// "not found": HACrmIsManaged then answers 1.
int HACrmIsManaged(const char* szResource);
int HACrmHasTargetRole(const char* szResource);
int HACrmHasConstraint(const char* szConstraint);

// Runs argv (item 0 the path) and then test(name), up to five times 3
// seconds apart, until the test gives `expected`. 1 when it did, else 0.
int HACrmRunAndCheck(const char* szName, int (*test)(const char*), int expected, const char* const argv[]);

// The IP address resource.
int HACrmRunIPaddr2(int fStop);  // 1 when the agent exited with 0, else 0
int HACrmSetIPManaged(int fManaged);
int HACrmIsIPUnmanaged();
int HACrmUnmanageIP();
int HACrmManageIP();
int HACrmRestartIP();  // 0, or -1 when the agent failed (the IP stays unmanaged)

// Rule constraints.
int HACrmGetRuleId(char* out, int rule, const char* szHost);
int HACrmSetConstraint(int fAdd, int nodeType, int rule);
int HACrmIsConstraintSet(int nodeType, int rule);
int HACrmHasRuleConstraint(int nodeType);
int HACrmRemoveConstraints(int nodeType);
int HACrmCleanState();
int HACrmBumpAdminEpoch();

// Where a resource runs: 1 when on szHost (on any node when NULL), else 0.
int HACrmLocateResource(const char* szHost, const char* szResource);
int HACrmIsResourceRunning(const char* szResource);

int HACrmReturnZero();
int HACrmReturnFailA();
int HACrmReturnFailB();

// Nodes.
int HACrmHasFailedOp(int nodeType);
int HACrmIsNodeExist(int nodeType);
int HACrmNodeOnline(int nodeType);
int HACrmStandby(int nodeType);
int HACrmWaitAllEnd();
// The member nodes not "lost"; *names replaced on success. Their number, or -1.
int HACrmListNodes(std::set<std::string>* names);
int HAUnbindRemote(const char* szArgument);

namespace ha {

// A host name the tools and files may carry: 1 to 63 of [A-Za-z0-9._-], not
// beginning with "-" and not only dots.
bool IsPlainHostName(std::string_view name);
// An id: the same characters, any length.
bool IsPlainId(std::string_view id);

// The node names of the resource tool's location output; false on a read
// error of the stream.
bool ReadResourceLocations(FILE* in, std::set<std::string>& names);

// The names of the node tool's list output whose state is not "lost"; false
// on a read error of the stream.
bool ReadNodeList(FILE* in, std::set<std::string>& names);

}  // namespace ha
