/*
 * Builds and runs cluster-tool commands that add, remove or query location constraints banning
 * DUMMY_START from a node, and clears leftover standby and prefer constraints and resource
 * meta-parameters. Rule ids come from HA_CRM_RULES, except the standby rule, whose id is
 * "RULE_SB_" followed by the host. Changes run under CrmOperationLock and go through
 * HACrmRunAndCheck with a test function and the value it should reach. Queries report a match by
 * the cibadmin exit status being 0.
 */
#include <array>
#include <iterator>

#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/status.h"
#include "ha/util.h"
#include "libcrm_internal.h"
#include "platform/proc.h"

namespace {

constexpr char kSourceName[] = "libcrm";

// Slot 3 is filled on each call with the XML text or XPath; slot 4 stays nullptr and ends the
// argument list.
constexpr std::array<const char*, 5> kCreateArgv{kHACrmCibadmin, "--create", "-X", nullptr, nullptr};
constexpr std::array<const char*, 5> kDeleteArgv{kHACrmCibadmin, "--delete", "--xpath", nullptr, nullptr};
constexpr std::array<const char*, 5> kQueryArgv{kHACrmCibadmin, "--query", "--xpath", nullptr, nullptr};

// The clean-up steps: each command repeated until its test gives the value.
struct CleanStep {
    // Each argv ends at its first nullptr; the slots after it are value-initialized to null.
    std::array<const char*, 7> argv;
    int (*test)(const char*);
    const char* name;
    // The value the test must return for the step to be done: 0 once the constraint or target-role
    // is gone, and 1 from HACrmIsManaged after is-managed is deleted from DRBD.
    int expected;
};
// Run in this order by HACrmCleanState.
const CleanStep kCleanSteps[] = {
    {{kHACrmShell, "configure", "delete", "cli-standby-DUMMY_START", nullptr},
     HACrmHasConstraint, "cli-standby-DUMMY_START", 0},
    {{kHACrmShell, "configure", "delete", "cli-prefer-DUMMY_START", nullptr},
     HACrmHasConstraint, "cli-prefer-DUMMY_START", 0},
    {{kHACrmResource, "--resource", "INFO_SET", "--delete-parameter", "target-role", "--meta", nullptr},
     HACrmHasTargetRole, "INFO_SET", 0},
    {{kHACrmResource, "--resource", "CONF_SYNC", "--delete-parameter", "target-role", "--meta", nullptr},
     HACrmHasTargetRole, "CONF_SYNC", 0},
    {{kHACrmResource, "--resource", "CHECKPOINT_LAST", "--delete-parameter", "target-role", "--meta", nullptr},
     HACrmHasTargetRole, "CHECKPOINT_LAST", 0},
    {{kHACrmResource, "--resource", "DRBD", "--delete-parameter", "target-role", "--meta", nullptr},
     HACrmHasTargetRole, "DRBD", 0},
    {{kHACrmResource, "--resource", "DRBD", "--delete-parameter", "is-managed", "--meta", nullptr},
     HACrmIsManaged, "DRBD", 1},
};

// Unknown rules give nullptr, which HACrmGetRuleId turns into a return of 0.
const char* RuleIdFormat(int rule) {
    for (const HACrmRule& row : HA_CRM_RULES) {
        if (row.rule == rule) return row.id;
    }
    return nullptr;
}

}  // namespace

// Writes the id into out, taken as kHACrmTextSize bytes. The table's id is copied through "%s", so
// it is never used as a format. The standby rule instead needs a plain host, so "nodeA" gives
// "RULE_SB_nodeA". Returns 1 on success and 0 for an unknown rule, a null out, a missing or
// refused host, or a failed format.
int HACrmGetRuleId(char* out, int rule, const char* szHost) {
    const char* format = RuleIdFormat(rule);
    if (out == nullptr || format == nullptr) return 0;
    char id[kHACrmTextSize];
    if (rule == kHACrmRuleStandby) {
        if (szHost == nullptr) return 0;
        if (!ha::IsPlainHostName(szHost)) {
            HA_LOG(LOG_ERR, "Refused the host name: not a plain host name");
            return 0;
        }
        // Formatted into a local buffer first, then copied to out by the shared call below.
        if (HASnprintf(id, sizeof id, "RULE_SB_%s", szHost) < 0) return 0;
        format = id;
    }
    return HASnprintf(out, kHACrmTextSize, "%s", format) < 0 ? 0 : 1;
}

int HACrmSetConstraint(int fAdd, int nodeType, int rule) {
    char host[kHAHostnameSize] = {};
    // Removing a rule other than standby needs no host: its id and XPath use only the table's id,
    // so host stays empty.
    if ((fAdd != 0 || rule == kHACrmRuleStandby) && !ha::GetPlainNodeHost(nodeType, host)) {
        HA_LOG(LOG_ERR, "Failed to get host name of node type %d", nodeType);
        return -1;
    }
    char id[kHACrmTextSize];
    if (HACrmGetRuleId(id, rule, host) != 1) return -1;
    char text[kHACrmTextSize];
    // Only exactly 1 builds the create XML; any other value takes the delete XPath.
    const bool add = fAdd == 1;
    const int formatted =
        add ? HASnprintf(text, sizeof text,
                         "<configuration ><constraints ><rsc_location id=\"%s\" node=\"%s\" rsc=\"DUMMY_START\" "
                         "score=\"-INFINITY\"/></constraints></configuration>",
                         id, host)
            : HASnprintf(text, sizeof text, "//rsc_location[@id='%s']", id);
    if (formatted < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare command");
        return -1;
    }
    // The lock is only attempted: when it cannot be taken, the change still runs after the error
    // is logged.
    const ha::CrmOperationLock lock;
    if (!lock.taken()) HA_LOG(LOG_ERR, "Failed to lock for setting constraint");
    // A copy of the constant array, so slot 3 can point at the local text for the length of the
    // call.
    auto argv = add ? kCreateArgv : kDeleteArgv;
    argv[3] = text;
    // The check's result is not looked at, so the function returns 0 even when the constraint
    // never reached the wanted state.
    HACrmRunAndCheck(id, HACrmHasConstraint, add ? 1 : 0, argv.data());
    if (add) {
        HA_LOG(LOG_INFO, "Add constraint %s on node %s", id, host);
    } else {
        HA_LOG(LOG_INFO, "Remove constraint %s", id);
    }
    return 0;
}

// Gives 1 when a constraint with the rule's id, tied to this node's host, exists. Gives 0
// otherwise, and also for a remote node while the cluster state is HA_CLUSTER_ONE_WITHOUT_STATUS.
int HACrmIsConstraintSet(int nodeType, int rule) {
    if (nodeType == HA_NODE_REMOTE && HAGetClusterState() == HA_CLUSTER_ONE_WITHOUT_STATUS) return 0;
    char host[kHAHostnameSize] = {};
    if (!ha::GetPlainNodeHost(nodeType, host)) {
        HA_LOG(LOG_ERR, "Failed to get host name of node type %d", nodeType);
        return 0;
    }
    char id[kHACrmTextSize];
    if (HACrmGetRuleId(id, rule, host) != 1) return 0;
    char xpath[kHACrmTextSize];
    // Matches both id and node, so the same rule on another node does not count.
    if (HASnprintf(xpath, sizeof xpath, "//rsc_location[@id=\"%s\" and @node=\"%s\"]", id, host) < 0) return 0;
    auto argv = kQueryArgv;
    argv[3] = xpath;
    return KWORCProcExecv(argv[0], argv.data(), 1) == 0 ? 1 : 0;
}

// Gives 1 when the local CIB holds, for this node's host, any of the six fixed rule ids or the
// node's own standby id "RULE_SB_<host>".
int HACrmHasRuleConstraint(int nodeType) {
    char host[kHAHostnameSize] = {};
    if (!ha::GetPlainNodeHost(nodeType, host)) return 0;
    char standbyId[kHACrmTextSize];
    if (HASnprintf(standbyId, sizeof standbyId, "RULE_SB_%s", host) < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare args");
        return 0;
    }
    char xpath[kHACrmTextSize];
    if (HASnprintf(xpath, sizeof xpath,
                   "//rsc_location[(@id=\"RULE_SYNC_DONE\" or @id=\"RULE_SPACE_SYNC\" or @id=\"RULE_SERV_FAIL\" or "
                   "@id=\"RULE_MEMSIZE\" or @id=\"RULE_PING_SERVER\" or @id=\"RULE_VER_MISMATCH\" or @id=\"%s\") and "
                   "(@node=\"%s\")]",
                   standbyId, host) < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare command");
        return 0;
    }
    return KWORCExec(kHACrmCibadmin, "--query", "--local", "--xpath", xpath, nullptr) == 0 ? 1 : 0;
}

int HACrmRemoveConstraints(int nodeType) {
    HA_LOG(LOG_NOTICE, "crm remove constraint: %d", nodeType);
    // Every rule in the table is removed in turn; each result is ignored and the function returns
    // 0.
    for (const HACrmRule& row : HA_CRM_RULES) HACrmSetConstraint(0, nodeType, row.rule);
    return 0;
}

// Runs the clean steps in table order under the operation lock. A step that fails does not stop
// the later ones.
int HACrmCleanState() {
    const ha::CrmOperationLock lock;
    if (!lock.taken()) HA_LOG(LOG_ERR, "Failed to lock for clean state");
    for (const CleanStep& step : kCleanSteps) {
        auto argv = step.argv;
        HACrmRunAndCheck(step.name, step.test, step.expected, argv.data());
    }
    return 0;
}
