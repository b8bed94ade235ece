/*
 * Unbinds the remote node of the pair. It reads the remote host name and its replication address
 * from configuration and sends the node an UNBIND message. It then waits for the node to leave the
 * online states, and then to leave the node listing. Last, it removes the node's records with a
 * sequence of cluster tools, repeating until a later listing still lacks it. Each tool runs from a
 * copy of a constexpr argv template with one slot filled. Waits and cleanup log a timeout and
 * carry on. HAUnbindRemote removes the remote's location constraints whatever Unbind returns.
 */
#include <unistd.h>

#include <array>
#include <cstring>

#include "ha/conf.h"
#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/util.h"
#include "platform/proc.h"

namespace {

constexpr char kSourceName[] = "libcrm";

// With the 1-second sleep, at most 302 checks and 301 seconds of sleep. The notice is logged on
// checks 0, 30, … 300.
constexpr int kRemoteWaitTests = 302;  // tests 0 to 301, 1 second apart
constexpr int kRemoteWaitLogEvery = 30;
// A pass whose listing lacks the host sleeps 30 more seconds in RemoteGone. A failing pass then
// sleeps kCleanUpPause before the next, for up to 12 passes.
constexpr int kCleanUpPasses = 12;
constexpr unsigned kCleanUpPause = 30;
// A dotted IPv4 address has at most 15 characters, so it fits with its terminator.
constexpr int kDrbdIpSize = 20;

// The removal id of the remote node: its replication address's four bytes,
// lowest first, as a number.
struct RemovalId {
    const char* drbdIp;
    const char* id;
};
// Any other replication address, an empty one included, selects kSecondHostRemovalId.
constexpr RemovalId kFirstHostRemoval{"169.254.1.1", "16907945"};
constexpr char kSecondHostRemovalId[] = "33685161";

constexpr std::array<const char*, 6> kMessageArgv{kHACrmNode, "--node", nullptr, "--mesg", nullptr, nullptr};
constexpr std::array<const char*, 6> kFenceArgv{kHACrmShell, "-F", "node", "fence", nullptr, nullptr};
constexpr std::array<const char*, 6> kClearStateArgv{kHACrmShell, "-F", "node", "clearstate", nullptr, nullptr};
constexpr std::array<const char*, 5> kDeleteNodeArgv{kHACrmShell, "node", "delete", nullptr, nullptr};
constexpr std::array<const char*, 5> kRemoveIdArgv{kHACrmNode, "-R", nullptr, "--force", nullptr};
constexpr std::array<const char*, 7> kDeleteNodesArgv{kHACrmCibadmin, "--delete", "--obj_type", "nodes",
                                                      "--crm_xml",    nullptr,    nullptr};
constexpr std::array<const char*, 7> kDeleteStatusArgv{kHACrmCibadmin, "--delete", "--obj_type", "status",
                                                       "--crm_xml",    nullptr,    nullptr};
constexpr std::array<const char*, 4> kDeleteMemberArgv{kHACrmObjctl, "-d", nullptr, nullptr};

// argv is taken by value, so filling the slot changes only this call's copy. The tool's exit
// status is ignored.
template <size_t N>
void Run(std::array<const char*, N> argv, size_t slot, const char* value) {
    argv[slot] = value;
    KWORCProcExecv(argv[0], argv.data(), 1);
}

// Runs the template with the text of `format` and the host in `slot`; a text
// that does not fit is not run.
template <size_t N>
void RunWithText(const std::array<const char*, N>& argv, size_t slot, const char* format, const char* host) {
    char text[kHACrmTextSize];
    if (HASnprintf(text, sizeof text, format, host) < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare command");
        return;
    }
    Run(argv, slot, text);
}

void WaitRemoteOffline(const char* host) {
    for (int test = 0; test < kRemoteWaitTests; ++test) {
        const int status = HANodeGetStatus(HA_NODE_REMOTE);
        if (test % kRemoteWaitLogEvery == 0) HA_LOG(LOG_NOTICE, "waiting remote offline:%s:%d....", host, status);
        // Any status other than the two online ones, unknown or error included, ends the wait as
        // offline.
        if (status != HA_NODE_STATUS_ONLINE && status != HA_NODE_STATUS_WARNING_ONLINE) return;
        // Breaking here skips the sleep after the last check, before the timeout is logged.
        if (test == kRemoteWaitTests - 1) break;
        sleep(1);
    }
    HA_LOG(LOG_ERR, "Timed out on waiting remote offline: %s", host);
}

// Lists the nodes into `names`; a failed listing is logged and leaves them.
bool ListNodes(std::set<std::string>& names) {
    if (HACrmListNodes(&names) >= 0) return true;
    HA_LOG(LOG_ERR, "Failed to get all locations");
    return false;
}

void WaitRemoteLost(const char* host) {
    std::set<std::string> names;
    for (int test = 0; test < kRemoteWaitTests; ++test) {
        if (test % kRemoteWaitLogEvery == 0) HA_LOG(LOG_NOTICE, "waiting remote lost:%s...", host);
        // A failed listing ends the wait as though the host were gone; ListNodes has already
        // logged it.
        if (!ListNodes(names) || names.count(host) == 0) return;
        if (test == kRemoteWaitTests - 1) break;
        sleep(1);
    }
    HA_LOG(LOG_ERR, "Timed out on waiting remote lost: %s", host);
}

// The steps run in this order: fence, clear state, delete the node, remove it by id with force,
// drop its nodes and status entries, then its membership entry. No failure stops the steps after
// it.
void RemoveRemote(const char* host, const char* removalId) {
    Run(kFenceArgv, 4, host);
    Run(kClearStateArgv, 4, host);
    Run(kDeleteNodeArgv, 3, host);
    Run(kRemoveIdArgv, 2, removalId);
    RunWithText(kDeleteNodesArgv, 5, "<node uname=\"%s\"/>", host);
    RunWithText(kDeleteStatusArgv, 5, "<node_state uname=\"%s\"/>", host);
    RunWithText(kDeleteMemberArgv, 2, "runtime.totem.pg.mrp.srp.members.%s", host);
}

// The host is gone once a listing without it stays so 30 seconds later (or
// the later listing fails, which keeps the earlier one).
bool RemoteGone(const char* host) {
    std::set<std::string> names;
    if (!ListNodes(names) || names.count(host) != 0) return false;
    sleep(kCleanUpPause);
    ListNodes(names);
    return names.count(host) == 0;
}

void CleanUpRemote(const char* host, const char* removalId) {
    for (int pass = 1;; ++pass) {
        RemoveRemote(host, removalId);
        if (RemoteGone(host)) return;
        if (pass == kCleanUpPasses) break;
        sleep(kCleanUpPause);
    }
    HA_LOG(LOG_ERR, "Timed out on waiting remote info deleted: %s", host);
}

// Sends the unbind message and removes the remote node; -1 when it stops
// before the message went out.
int Unbind(const char* szArgument) {
    // Read whole: a name cut to fit would name another node.
    char host[kHAConfValueSize] = {};
    if (HAConfGet(HA_CONF_REMOTE_HOST, 0, host, sizeof host) != 0) {
        HA_LOG(LOG_ERR, "Failed to get remote hostname");
        return -1;
    }
    if (host[0] == '\0') {
        HA_LOG(LOG_WARNING, "No remote already");
        return -1;
    }
    if (!ha::IsPlainHostName(host)) {
        HA_LOG(LOG_ERR, "Refused the remote host name: not a plain host name");
        return -1;
    }
    char message[kHACrmTextSize];
    // A null argument stops here with -1, before any message is sent or any state is changed.
    if (szArgument == nullptr || HASnprintf(message, sizeof message, "UNBIND  %s", szArgument) < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare ais msg [%s]", szArgument != nullptr ? szArgument : "");
        return -1;
    }
    char drbdIp[kDrbdIpSize] = {};
    if (HAConfGet(HA_CONF_REMOTE_DRBD_IP, 0, drbdIp, sizeof drbdIp) != 0) {
        HA_LOG(LOG_ERR, "Failed to get remote drbd ip");
        return -1;
    }
    // drbdIp is zero-filled, so a read that writes nothing compares as "" and takes the second id.
    const char* removalId =
        std::strcmp(drbdIp, kFirstHostRemoval.drbdIp) == 0 ? kFirstHostRemoval.id : kSecondHostRemovalId;
    auto argv = kMessageArgv;
    argv[2] = host;
    argv[4] = message;
    // The message's exit status is ignored; the waits that follow decide when removal starts.
    KWORCProcExecv(argv[0], argv.data(), 1);
    WaitRemoteOffline(host);
    WaitRemoteLost(host);
    CleanUpRemote(host, removalId);
    // 0 even when a wait or the cleanup timed out: -1 means only that nothing was sent.
    return 0;
}

}  // namespace

int HAUnbindRemote(const char* szArgument) {
    HA_LOG(LOG_WARNING, "HAUnbindRemote");
    const int result = Unbind(szArgument);
    // This runs on every path, including when Unbind returned -1 before sending anything.
    HACrmRemoveConstraints(HA_NODE_REMOTE);
    return result;
}
