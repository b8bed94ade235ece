/*
 * Queries the local CIB about one node, drives a node online or into standby through the cluster
 * shell, and waits for the end resources on the local host. Every wait is a bounded loop of tests
 * with sleeps between them. A standby allows up to 602 tests one second apart; DUMMY_END allows up
 * to 162 tests and the four end resources up to 12, each 30 seconds apart. Host names pass
 * GetPlainNodeHost before they reach an XPath or a shell command.
 */
#include <unistd.h>

#include <array>

#include "ha/conf.h"
#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/util.h"
#include "libcrm_internal.h"
#include "platform/keyvalue.h"
#include "platform/proc.h"

namespace {

constexpr char kSourceName[] = "libcrm";
constexpr int kShellFlags = 0xBB;

// Slot 4 is filled with the XPath on each call; slot 5 stays nullptr and ends the list.
constexpr std::array<const char*, 6> kLocalQueryArgv{kHACrmCibadmin, "--query", "--local", "--xpath", nullptr,
                                                     nullptr};

constexpr int kOnlineAttempts = 5;
constexpr unsigned kOnlinePause = 10;
constexpr int kStandbyTests = 602;
constexpr unsigned kStandbyPause = 1;
constexpr int kDummyEndTests = 162;
constexpr int kAllEndTests = 12;
constexpr unsigned kAllEndPause = 30;

// The resources that must have left a node in standby, in the order asked.
constexpr const char* kStandbyResources[] = {"DUMMY_START", "CHECKPOINT_LAST", "CONF_SYNC", "DRBD", "INFO_SET"};

// A local query that exits with 0 counts as found.
bool LocalQueryFinds(const char* xpath) {
    auto argv = kLocalQueryArgv;
    argv[4] = xpath;
    return KWORCProcExecv(argv[0], argv.data(), 1) == 0;
}

// The XPath of `format` filled with the host name, run as a local query:
// 1 when found, else 0.
int QueryNode(const char* host, const char* what, const char* format) {
    char xpath[kHACrmTextSize];
    if (HASnprintf(xpath, sizeof xpath, format, host) < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare XPath for query");
        return 0;
    }
    HA_LOG(LOG_INFO, "Query %s with XPath: %s", what, xpath);
    return LocalQueryFinds(xpath) ? 1 : 0;
}

// A resource whose locate fails returns 0 and so counts as gone from the host.
bool IsVacated(const char* host) {
    for (const char* resource : kStandbyResources) {
        if (HACrmLocateResource(host, resource) == 1) return false;
    }
    return true;
}

}  // namespace

int HACrmHasFailedOp(int nodeType) {
    char host[kHAHostnameSize] = {};
    if (!ha::GetPlainNodeHost(nodeType, host)) return 0;
    // Matches any nvpair whose id contains "fail-count" under that node's state.
    return QueryNode(host, "failed operations", "//node_state[@id=\"%s\"]//nvpair[contains(@id,\"fail-count\")]");
}

int HACrmIsNodeExist(int nodeType) {
    char host[kHAHostnameSize] = {};
    if (!ha::GetPlainNodeHost(nodeType, host)) return 0;
    HA_LOG(LOG_DEBUG, "%s: %d", "HACrmIsNodeExist", nodeType);
    return QueryNode(host, "node existence", "//node[@id=\"%s\"]");
}

// Returns 1 on every path, including no host and timeout, so callers cannot tell a failure from
// success. A status at or below HA_NODE_STATUS_ONLINE counts as online.
int HACrmNodeOnline(int nodeType) {
    char host[kHAHostnameSize] = {};
    if (!ha::GetPlainNodeHost(nodeType, host)) return 1;
    if (HANodeGetStatus(nodeType) <= HA_NODE_STATUS_ONLINE) {
        HA_LOG(LOG_DEBUG, "Remote node is online");
        return 1;
    }
    // The node's state is cleared once with -F before any online command.
    KWORCProcExecl(kHACrmShell, kShellFlags, "-F", "node", "clearstate", host, nullptr);
    const auto online = [&host] { KWORCProcExecl(kHACrmShell, kShellFlags, "node", "online", host, nullptr); };
    // Up to five attempts. Each one runs online, then must still read ONLINE after a 10-second
    // pause; a status below ONLINE returns at once. The fourth attempt (index 3) issues online a
    // second time after a failed recheck. If the status stays above ONLINE, online runs five times
    // with four pauses.
    for (int attempt = 0; attempt < kOnlineAttempts; ++attempt) {
        online();
        int status = HANodeGetStatus(nodeType);
        if (status == HA_NODE_STATUS_ONLINE) {
            sleep(kOnlinePause);
            if (HANodeGetStatus(nodeType) == HA_NODE_STATUS_ONLINE) return 1;
            HA_LOG(LOG_NOTICE, "node online retry: %d", attempt);
            if (attempt == 3) online();
        } else if (status < HA_NODE_STATUS_ONLINE) {
            return 1;
        }
        // The last attempt logs the status and returns without sleeping.
        if (attempt == kOnlineAttempts - 1) {
            status = HANodeGetStatus(nodeType);
            HA_LOG(LOG_ERR, "node online timeout: %d", status);
            return 1;
        }
        sleep(kOnlinePause);
    }
    return 1;
}

// Returns 1 only when all five standby resources have left the host and the local node has no
// failed operation. The failed-operation check is on the local node whatever nodeType is.
int HACrmStandby(int nodeType) {
    char host[kHAHostnameSize] = {};
    if (!ha::GetPlainNodeHost(nodeType, host)) return 0;
    HA_LOG(LOG_DEBUG, "%s %d", "HACrmStandby", nodeType);
    KWORCExec(kHACrmShell, "node", "standby", host, nullptr);
    // Standby is issued again on each round. At test 602, a "<prefix>-<host>" marker file is
    // touched (skipped if it cannot be formatted), the state is cleared and 0 is returned.
    for (int test = 1; !IsVacated(host); ++test) {
        if (test == kStandbyTests) {
            char marker[kHACrmTextSize];
            if (HASnprintf(marker, sizeof marker, "%s-%s", kHACrmStandbyFailedPrefix, host) >= 0) {
                KWORCFileTouch(marker);
            }
            HA_LOG(LOG_ERR, "crm standby timeout (host: %s)", host);
            KWORCExec(kHACrmShell, "-F", "node", "clearstate", host, nullptr);
            return 0;
        }
        KWORCExec(kHACrmShell, "node", "standby", host, nullptr);
        sleep(kStandbyPause);
    }
    if (HACrmHasFailedOp(HA_NODE_LOCAL) == 1) {
        HA_LOG(LOG_ERR, "Local has failed CRM operation");
        return 0;
    }
    return 1;
}

// Two phases: first wait for DUMMY_END to run anywhere, then for the end resources on the local
// host. A failed local operation in either phase returns 0 at once.
int HACrmWaitAllEnd() {
    char host[kHAHostnameSize] = {};
    // HAConfGet reports success with 0.
    if (HAConfGet(HA_CONF_LOCAL_HOST, 0, host, sizeof host) != 0) {
        HA_LOG(LOG_ERR, "Failed to get local hostname");
        return 0;
    }
    for (int test = 1; HACrmIsResourceRunning("DUMMY_END") != 1; ++test) {
        if (HACrmHasFailedOp(HA_NODE_LOCAL) == 1) {
            HA_LOG(LOG_ERR, "Local has failed operation");
            return 0;
        }
        // After 162 tests the first phase stops waiting but still goes on to the second.
        if (test == kDummyEndTests) {
            HA_LOG(LOG_ERR, "Timed out on checking %s", "DUMMY_END");
            break;
        }
        sleep(kAllEndPause);
    }
    // DUMMY_END on the local host ends the wait with 1 and skips the four-resource check.
    if (HACrmLocateResource(host, "DUMMY_END") == 1) return 1;
    for (int test = 1; !ha::AllEndResourcesRunOn(host); ++test) {
        if (HACrmHasFailedOp(HA_NODE_LOCAL) == 1) {
            HA_LOG(LOG_ERR, "Local has failed operation");
            return 0;
        }
        // After 12 tests the local node is driven online again and 0 is returned anyway.
        if (test == kAllEndTests) {
            HA_LOG(LOG_ERR, "Timed out on checking all end, try to online again");
            HACrmNodeOnline(HA_NODE_LOCAL);
            return 0;
        }
        sleep(kAllEndPause);
    }
    return 1;
}
