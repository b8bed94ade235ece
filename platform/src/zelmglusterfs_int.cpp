/*
 * Answers questions about this machine's place in a storage cluster from two configuration files:
 * whether it has joined ("yes" for join_vyx_cms in /etc/zelminfo.conf), its gluster id and its
 * role, a number from 1 to 15 tested as a bit mask. Every read of the storage file goes through
 * ZELMGlusterConfGet, which returns 0 when that file is absent, so a missing file reads as nothing
 * set. The getters build on each other: the id is given only once a role is found, and a joined
 * role only once an id is found.
 */
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/serial.h"

namespace {
constexpr char kSourceName[] = "zelmglusterfs_int";

// Where the cluster-storage answers come from, and how much of each is read.
struct ClusterKey {
    const char* key;
    const char* path;
    int bytes;
};

constexpr char kStorageConfPath[] = "/var/packages/Brickmor/etc/zelmgluster.conf";
constexpr ClusterKey kJoinedKey{"join_vyx_cms", "/etc/zelminfo.conf", 0};
constexpr ClusterKey kIdKey{"gluster_id", kStorageConfPath, 64};
constexpr ClusterKey kRoleKey{"role", kStorageConfPath, 8};

constexpr long kRoleMin = 1;
constexpr long kRoleMax = 15;

bool IsJoined() {
    return KWORCFileCheckKeyValue(kJoinedKey.path, kJoinedKey.key, "yes", 0) == 1;
}
}  // namespace

int ZELMGlusterConfGet(const char* szKey, char* szValue, int cbSize) {
    // The output is zero-filled before reading: it must be there to take it.
    if (szKey == nullptr || cbSize < 0 || (szValue == nullptr && cbSize != 0)) {
        KWOR_SYSLOG(LOG_ERR, "Bad Parameter");
        return -1;
    }
    if (KWORCFileExist(kStorageConfPath) != 1) return 0;
    if (szValue != nullptr) std::memset(szValue, 0, static_cast<size_t>(cbSize));
    return KWORCFileGetKeyValue(kStorageConfPath, szKey, szValue, cbSize, 0);
}

int ZELMGlusterRoleGet() {
    char role[kRoleKey.bytes] = {};
    const int found = ZELMGlusterConfGet(kRoleKey.key, role, sizeof role);
    if (found <= 0) return found;
    // Example: "3" gives 3, while "16", "0" or text without digits give 0, since strtol yields 0
    // when it parses no digits.
    const long value = std::strtol(role, nullptr, 10);
    return value >= kRoleMin && value <= kRoleMax ? static_cast<int>(value) : 0;
}

int ZELMGlusterJoinedRoleGet() {
    if (!IsJoined()) return 0;
    char id[kIdKey.bytes] = {};
    const int found = ZELMGlusterConfGet(kIdKey.key, id, sizeof id);
    // A joined machine without an id gets 0, or -1 from a failed read, before any role is looked
    // up.
    if (found <= 0) return found;
    return ZELMGlusterRoleGet();
}

int ZELMGlusterIdGet(char* szId, int cbSize) {
    if (!IsJoined()) return 0;
    const int role = ZELMGlusterRoleGet();
    if (role <= 0) return role;
    // This is checked only after the role, so a machine that has not joined returns 0 even for a
    // NULL buffer.
    if (szId == nullptr || cbSize < kIdKey.bytes) {
        KWOR_SYSLOG(LOG_ERR, "Bad Parameter");
        return -1;
    }
    return ZELMGlusterConfGet(kIdKey.key, szId, cbSize);
}

int ZELMGlusterRoleHas(int nMask) {
    const int role = ZELMGlusterJoinedRoleGet();
    if (role <= 0) return role;
    // Example: role 5 with mask 4 gives 1, and with mask 2 gives 0; a 0 or -1 from the role lookup
    // passes through.
    return (role & nMask) != 0 ? 1 : 0;
}

int ZELMGlusterIsStorageNode() {
    return ZELMGlusterRoleHas(ZELM_GLUSTER_ROLE_STORAGE_NODE);
}
