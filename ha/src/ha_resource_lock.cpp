#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "ha/ha.h"
#include "ha/util.h"
#include "platform/shared_path.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "ha_resource_lock";
constexpr mode_t kLockDirMode = 0755;
constexpr mode_t kLockFileMode = 0666;

void CloseSlot(FILE** slot) {
    if (*slot != nullptr) std::fclose(*slot);
    *slot = nullptr;
}

// The lock file as a stream, or nullptr with errno set. A link is not
// followed and anything but a regular file is refused, without waiting for
// whatever is behind it; the content is never touched, so the file is not
// truncated either.
FILE* OpenLockFile(const char* path) {
    platform_detail::UniqueFd fd(open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockFileMode));
    if (!fd) return nullptr;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    FILE* stream = fdopen(fd.get(), "r+");
    if (stream != nullptr) fd.release();
    return stream;
}

}  // namespace

int HAResourceLockIndex(int type) {
    for (int row = 0; row < static_cast<int>(std::size(HA_RESOURCE_LOCKS)); ++row) {
        if (HA_RESOURCE_LOCKS[row].type == type) return row;
    }
    return -1;
}

int HAResourceLock(FILE** slot, int type, int retries) {
    if (slot == nullptr) {
        HA_LOG(LOG_ERR, "Error parameter");
        return -1;
    }
    const int row = HAResourceLockIndex(type);
    if (row < 0) {
        HA_LOG(LOG_ERR, "Error file lock type : %d", type);
        CloseSlot(slot);
        return -1;
    }
    if (mkdir(kHADir, kLockDirMode) != 0 && errno != EEXIST) {
        HA_LOG(LOG_ERR, "mkdir failed %s", std::strerror(errno));
    }
    // Someone else may have made "/tmp/ha" first: in a directory of theirs
    // every lock would be theirs to hold or to point elsewhere.
    if (!platform::TrustSharedDirectory(kHADir)) {
        *slot = nullptr;
        return -1;
    }
    const char* path = HA_RESOURCE_LOCKS[row].path;
    *slot = OpenLockFile(path);
    if (*slot == nullptr) {
        HA_LOG(LOG_ERR, "failed to fopen %s, errno=%m", path);
        return -1;
    }
    // Tried without blocking, so a caller never waits inside the kernel.
    for (int tries = 1;; ++tries) {
        if (flock(fileno(*slot), LOCK_EX | LOCK_NB) == 0) return 0;
        if (retries >= 0 && tries > retries) break;
        sleep(1);
    }
    CloseSlot(slot);
    return -1;
}

int HAResourceUnlock(FILE** slot) {
    if (slot == nullptr || *slot == nullptr) return -1;
    if (flock(fileno(*slot), LOCK_UN) != 0) HA_LOG(LOG_ERR, "failed to unlock, errno=%m");
    CloseSlot(slot);
    return 0;
}
