/*
 * Builds the paths of the eMMC operations, on the boot partition mount point and in the backup
 * directory on gszVolumePath, checks that the mount point really is a mount, and decodes system()
 * statuses.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "emmc/emmc_internal.h"
#include "platform/errors.h"
#include "updater/settings.h"

namespace {
constexpr char kSourceName[] = "updater";
}

namespace updater_emmc {

std::string BootPath(std::string_view name) {
    std::string path = kBootMountPoint;
    path += '/';
    path += name;
    return path;
}

std::string BackupDir() {
    std::string path = gszVolumePath;
    path += '/';
    path += kBootBackupDir;
    return path;
}

std::string BackupPath(std::string_view name) {
    std::string path = BackupDir();
    path += '/';
    path += name;
    return path;
}

bool BootPartitionMounted(const char* szOp) {
    struct statx stx {};
    // The mount-root bit counts only when the kernel reports it in the mask; otherwise the check
    // fails.
    if (statx(AT_FDCWD, kBootMountPoint, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0 &&
        (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return true;
    }
    KWOR_SYSLOG(LOG_ERR, "%s: nothing is mounted on [%s]", szOp, kBootMountPoint);
    return false;
}

int ExitCode(int status) {
    // A killed command or a shell that never ran reads as -1, never as success.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace updater_emmc
