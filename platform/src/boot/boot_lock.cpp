#include <pthread.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <syslog.h>

#include <atomic>
#include <cerrno>

#include "platform/boot.h"
#include "platform/errors.h"
#include "platform/proc.h"
#include "platform/shared_path.h"

namespace {
constexpr char kSourceName[] = "boot_lock";
// The mount messages name the file itself.
constexpr char kSourceFile[] = "boot_lock.cpp";

constexpr int kSemPermissions = 0666;
constexpr char kMkdir[] = "/bin/mkdir";

// The file systems a boot partition may hold, tried in this order.
constexpr const char* kBootFsTypes[] = {"ext2", "vfat"};

union semun {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

// Takes of the boot lock this process holds. SEM_UNDO gives them back when
// the process ends; a give-back beyond them would raise the semaphore above
// 1 and let two processes in. Forked children inherit no SEM_UNDO
// adjustment, so they start with none.
std::atomic<int> gTakes{0};

void ForgetTakesInChild() {
    gTakes.store(0, std::memory_order_relaxed);
}

[[gnu::constructor]] void RegisterBootLockAtfork() {
    if (int rc = pthread_atfork(nullptr, nullptr, ForgetTakesInChild); rc != 0) {
        errno = rc;
        KWOR_SYSLOG(LOG_ERR, "Failed to register fork handler (%m)");
    }
}

// One semop on semaphore 0 with SEM_UNDO; a wait interrupted by a caught
// signal goes on waiting.
int BootSemOp(int semId, short delta) {
    sembuf op{0, delta, SEM_UNDO};
    int rc;
    do {
        rc = semop(semId, &op, 1);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int MountAs(const char* szDevice, const char* szMountPoint, const char* type) {
    return mount(szDevice, szMountPoint, type, MS_SILENT, nullptr);
}

int Access(const char* szDevice, const char* szMountPoint, int writable) {
    if (writable == 1) {
        // A lock that could not be taken does not stop the mount.
        ZELMBootSemAcquire();
        if (ZELMBootDeviceMount(szDevice, szMountPoint) != 0) {
            ZELMBootSemRelease();
            return -1;
        }
        return 0;
    }
    int result = 0;
    // EINVAL, ENOENT: nothing is mounted there (a link planted in its place
    // is not followed), so there is nothing to put away.
    if (platform::UnmountNoFollow(szMountPoint) != 0 && errno != EINVAL && errno != ENOENT) {
        syslog(LOG_ERR, "%s(%d): failed to unmount boot device at %s (errno:%d)", kSourceFile, __LINE__, szMountPoint,
               errno);
        result = -1;
    }
    ZELMBootSemRelease();
    return result;
}

// The mount point made ready: in a directory others can write (the boot
// partition's "/tmp/bootmnt"), only a real directory of root will do and
// anything planted there is replaced; elsewhere it is made with its parents.
bool MakeMountPoint(const char* szMountPoint) {
    if (platform::IsInSharedDirectory(szMountPoint)) return platform::PrepareSharedMountPoint(szMountPoint);
    return KWORCExec(kMkdir, "-p", szMountPoint, nullptr) == 0;
}

}  // namespace

int ZELMBootIsZelmboot() {
    return 0;
}

int ZELMBootSemGet(int* pSemId) {
    if (pSemId == nullptr) return 0;
    int semId = semget(kBootSemKey, 1, IPC_CREAT | IPC_EXCL | kSemPermissions);
    if (semId >= 0) {
        semun value{};
        value.val = 1;
        if (semctl(semId, 0, SETVAL, value) != 0) return 0;
    } else if (errno == EEXIST) {
        semId = semget(kBootSemKey, 1, kSemPermissions);
        if (semId < 0) return 0;
    } else {
        return 0;
    }
    *pSemId = semId;
    return 1;
}

int ZELMBootSemAcquire() {
    int semId = -1;
    if (!ZELMBootSemGet(&semId)) {
        syslog(LOG_ERR, "ZELMBootSemGet fail\n");
        syslog(LOG_ERR, "Wait fail");
        return 0;
    }
    if (BootSemOp(semId, -1) != 0) {
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", semId, errno);
        syslog(LOG_ERR, "Wait fail");
        return 0;
    }
    gTakes.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int ZELMBootSemSignal() {
    if (gTakes.load(std::memory_order_relaxed) <= 0) {
        KWOR_SYSLOG(LOG_ERR, "boot lock not held by this process, nothing given back");
        return 0;
    }
    int semId = -1;
    if (!ZELMBootSemGet(&semId)) {
        syslog(LOG_ERR, "ZELMBootSemGet fail\n");
        return 0;
    }
    if (BootSemOp(semId, 1) != 0) {
        syslog(LOG_ERR, "semop fail semid %d errno %d\n", semId, errno);
        return 0;
    }
    gTakes.fetch_sub(1, std::memory_order_relaxed);
    return 1;
}

int ZELMBootSemRelease() {
    if (!ZELMBootSemSignal()) syslog(LOG_ERR, "Signal fail");
    return 1;
}

int ZELMBootDeviceMount(const char* szDevice, const char* szMountPoint) {
    if (szMountPoint == nullptr || !MakeMountPoint(szMountPoint)) {
        syslog(LOG_ERR, "%s(%d): failed to mkdir.", kSourceFile, __LINE__);
        return -1;
    }
    for (const char* type : kBootFsTypes) {
        if (MountAs(szDevice, szMountPoint, type) == 0) return 0;
        // Something is mounted there already, or the device is in use.
        if (errno == EBUSY) return -1;
    }
    syslog(LOG_ERR, "%s(%d): failed to mount boot device %s %s (errno:%d)", kSourceFile, __LINE__, szDevice,
           szMountPoint, errno);
    return -1;
}

int ZELMBootPartitionAccess(const char* szDevice, int writable) {
    return Access(szDevice != nullptr ? szDevice : kBootPartitionDevice, kBootPartitionMountPoint, writable);
}

int ZELMBootPartitionUnlock() {
    return ZELMBootPartitionAccess(kBootPartitionDevice, 1);
}

int ZELMBootPartitionLock() {
    return ZELMBootPartitionAccess(kBootPartitionDevice, 0);
}

int ZELMBootEfiAccess(int writable) {
    return Access(kBootEfiDevice, kBootEfiMountPoint, writable);
}
