/*
 * Mounts a device at kTmpRoot and unmounts paths through shell commands, returning CommandStatus
 * of each shell result. UPDTMountRoot creates the mount point, does nothing when the same device
 * is already mounted there, and otherwise mounts over it.
 */
#include <cerrno>
#include <cstring>
#include <memory>

#include "command_status.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "updater/settings.h"
#include "updater/system_partition.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr size_t kCommandSize = 1024;

using updater_detail::CommandStatus;
using FsInfoPtr = std::unique_ptr<FS_INFO, decltype(&FSInfoFree)>;
}  // namespace

int UPDTMountRoot(const char* szDevPath) {
    if (szDevPath == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char szCmd[kCommandSize];
    // Cleared so that only an errno set during this command is read as EEXIST below.
    errno = 0;
    int status = CommandStatus(KWORCShellRun(szCmd, sizeof szCmd, "/bin/mkdir -p %s > /dev/null 2>&1", kTmpRoot));
    if (status != 0 && errno != EEXIST) {
        KWOR_SYSLOG(LOG_ERR, "fail to make directory :%s", kTmpRoot);
        return status;
    }
    FS_INFO* pRaw = nullptr;
    ZELMFSInfoGet(kTmpRoot, &pRaw);
    // The info is freed on every return. A null result means nothing is known to be mounted there,
    // and the mount goes ahead.
    const FsInfoPtr mounted(pRaw, &FSInfoFree);
    if (mounted && std::strcmp(mounted->szDevice, szDevPath) == 0) {
        KWOR_SYSLOG(LOG_ERR, "already mounted. dev=%s, path=%s", szDevPath, kTmpRoot);
        return 0;
    }
    // Another file system mounted there is mounted over, as the installer expects.
    status = CommandStatus(KWORCShellRun(szCmd, sizeof szCmd, "/bin/mount %s %s", szDevPath, kTmpRoot));
    if (status != 0) {
        KWOR_SYSLOG(LOG_ERR, "mount root partition failed. devPath=%s, path=%s", szDevPath, kTmpRoot);
        return status;
    }
    return 0;
}

int UPDTUmount(const char* szPath) {
    char szCmd[kCommandSize];
    // A network install forces the unmount; an installed system unmounts recursively instead.
    const int raw = gfNetworkInstall ? KWORCShellRun(szCmd, sizeof szCmd, "/bin/umount -f %s", szPath)
                                     : KWORCShellRun(szCmd, sizeof szCmd, "/bin/umount -R %s", szPath);
    return CommandStatus(raw);
}
