/*
 * Reads and writes single settings of the high-availability configuration through HAConfGet and
 * HAConfSet: the heartbeat and main interfaces, this node's and the peer's host names, and the
 * clearing of the peer's settings. Each accessor logs its failure with the library's prefix and
 * returns -1. All but the heartbeat-interface getter and the peer clearing hold an
 * ha::PriorityBoost for the whole call.
 */
#include <cerrno>
#include <cstring>

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/util.h"
#include "platform/errors.h"

namespace {

constexpr char kSourceName[] = "conf";
constexpr unsigned kNodeHostMinSize = 64;

void LogInvalid() {
    HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
}

// One plain setting into out; `failure` is logged when it cannot be read.
int GetSetting(int type, char* out, int len, const char* failure) {
    if (out == nullptr || len <= 0) {
        LogInvalid();
        return -1;
    }
    if (HAConfGet(type, 0, out, len) != 0) {
        HA_LOG(LOG_ERR, "%s", failure);
        return -1;
    }
    return 0;
}

}  // namespace

int HAConfGetHeartbeatIf(char* out, int len) {
    return GetSetting(HA_CONF_DRBD_IF, out, len, "Failed to get heartbeat interface.");
}

int HAConfGetHostname(char* out, int len) {
    const ha::PriorityBoost boost;
    return GetSetting(HA_CONF_HA_HOSTNAME, out, len, "Failed to get host from conf.");
}

int HAConfSetHostname(const char* szName) {
    const ha::PriorityBoost boost;
    if (szName == nullptr) {
        LogInvalid();
        return -1;
    }
    if (HAConfSet(HA_CONF_HA_HOSTNAME, 0, szName) != 0) {
        HA_LOG(LOG_ERR, "Failed to set host to conf");
        return -1;
    }
    return 0;
}

int HAConfGetNodeHost(char* out, unsigned len, int local) {
    const ha::PriorityBoost boost;
    // The fallback below writes a 64-byte host-name array, so any buffer under 64 bytes is
    // refused, even when the configured name would fit.
    if (len < kNodeHostMinSize) {
        LogInvalid();
        return -1;
    }
    // While high availability runs, the name comes from configuration, local or remote by the
    // flag; otherwise it is this machine's own host name, whatever the flag says.
    if (HAIsRunning() == 1) {
        // A buffer longer than kHAConfValueSize is announced to HAConfGet as only kHAConfValueSize
        // bytes.
        const int size = len > static_cast<unsigned>(kHAConfValueSize) ? kHAConfValueSize : static_cast<int>(len);
        if (HAConfGet(local != 0 ? HA_CONF_LOCAL_HOST : HA_CONF_REMOTE_HOST, 0, out, size) != 0) {
            HA_LOG(LOG_ERR, "Failed to get host from conf.");
            return -1;
        }
        return 0;
    }
    if (HANetLnxGetHostname(out) < 0) {
        const char* errFile = KWORCErrFileGet();
        HA_LOG(LOG_ERR, "Failed to get hostname.[0x%04X %s:%d]", KWORCErrGet(), errFile != nullptr ? errFile : "",
               KWORCErrLineGet());
        return -1;
    }
    return 0;
}

int HAConfGetMainIf(char* out, int len) {
    const ha::PriorityBoost boost;
    if (out == nullptr || len <= 0) {
        LogInvalid();
        return -1;
    }
    // Not running gives -1 with no log line; the buffer is zeroed only after this check, and
    // HAConfGet's 0 or -1 is returned as it stands.
    if (HAIsRunning() != 1) return -1;
    std::memset(out, 0, static_cast<size_t>(len));
    return HAConfGet(HA_CONF_HA_IF_MAIN, 0, out, len);
}

// Clears is_hybrid, then the remote host and IP, then each family slot of the remote MAC; the
// first failed write stops it and leaves the earlier settings cleared.
int HAConfClearRemote() {
    if (HAConfSet(HA_CONF_IS_HYBRID, 0, "false") != 0) {
        HA_LOG(LOG_ERR, "failed to clean is_hybrid.");
        return -1;
    }
    if (HAConfSet(HA_CONF_REMOTE_HOST, 0, "") != 0) {
        HA_LOG(LOG_ERR, "failed to clean remote host.");
        return -1;
    }
    if (HAConfSet(HA_CONF_REMOTE_IP, 0, "") != 0) {
        HA_LOG(LOG_ERR, "failed to clean remote ip.");
        return -1;
    }
    for (int index = 0; index < kHAConfFamilySize; ++index) {
        if (HAConfSet(HA_CONF_REMOTE_MAC, index, "") != 0) {
            HA_LOG(LOG_ERR, "failed to clean remote mac.");
            return -1;
        }
    }
    return 0;
}
