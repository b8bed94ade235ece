/*
 * Reads the machine's host name while holding the platform's host lock in shared mode, and hands
 * back only the part before the first dot. HostLock takes the lock in its constructor and releases
 * it in its destructor only when it was taken, so the lock covers the gethostname call and every
 * early return.
 */
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ha/util.h"
#include "platform/errors.h"
#include "platform/lock.h"

namespace {

constexpr char kSourceName[] = "ha_net_lnx_get_hostname";
constexpr int kHostLockRequest = KWOR_LOCK_HOST | LOCK_SH | LOCK_NB;  // 0x105
constexpr int kHostLockTimeout = 5;

// Holds the platform's host-name lock in shared mode while it lives.
class HostLock {
public:
    HostLock() : held_(KWORCFileLock(kHostLockRequest, kHostLockTimeout) == 0) {}
    ~HostLock() {
        if (held_) KWORCFileUnlock(KWOR_LOCK_HOST);
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

}  // namespace

// Returns -1 on a null buffer, a lock that cannot be taken or a failed gethostname; otherwise 1
// for a non-empty short name and 0 for an empty one. For example, "node1.example" gives "node1".
int HANetLnxGetHostname(char out[kHAHostnameSize]) {
    if (out == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    HostLock lock;
    if (!lock.held()) {
        KWOR_ERR_SET(ERR_LOCK_FAILED);
        return -1;
    }
    char name[kHAHostnameSize] = {};
    // Cleared so that a truncation reported only through ENAMETOOLONG is caught, even when
    // gethostname returns 0.
    errno = 0;
    if (gethostname(name, sizeof name) != 0 || errno == ENAMETOOLONG) {
        KWOR_ERR_SET(ERR_SYSCALL_FAILED);
        return -1;
    }
    // A truncated name need not come back terminated.
    name[sizeof name - 1] = '\0';
    if (char* dot = std::strchr(name, '.')) *dot = '\0';
    // Copies the whole zero-filled buffer, so out is padded with zeros after the name.
    std::memcpy(out, name, sizeof name);
    return name[0] != '\0' ? 1 : 0;
}
