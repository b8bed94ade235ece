// The eMMC boot images in the update flow: the boot partition mounted at
// "/tmp/bootmnt", its images backed up, replaced, verified, and put back
// when the update fails after them.
#include <cstring>
#include <memory>

#include "command_status.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/shared_path.h"
#include "platform/shell.h"
#include "update_flow_run.h"
#include "updater/emmc.h"
#include "updater/result_codes.h"
#include "updater/system_partition.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";
constexpr char kBootDevice[] = "/dev/sda4";
constexpr size_t kCommandSize = 1024;

using FsInfoPtr = std::unique_ptr<FS_INFO, decltype(&FSInfoFree)>;
using updater_detail::CommandStatus;

bool BootPartitionMounted() {
    FS_INFO* pRaw = nullptr;
    ZELMFSInfoGet(kBootMountPoint, &pRaw);
    const FsInfoPtr mounted(pRaw, &FSInfoFree);
    return mounted && std::strcmp(mounted->szDevice, kBootDevice) == 0;
}

// Mounts the boot partition unless it is there already; true when
// "/tmp/bootmnt" holds it afterwards. Whatever a local user put at that path
// first is replaced by a directory of root's, so the partition is never
// mounted where a link points. Failures are only logged: the answer is what
// is mounted.
bool MountBootPartition() {
    char szCmd[kCommandSize];
    if (!platform::PrepareSharedMountPoint(kBootMountPoint)) {
        KWOR_SYSLOG(LOG_ERR, "Fail to make directory [%s]", kBootMountPoint);
    } else if (BootPartitionMounted()) {
        KWOR_SYSLOG(LOG_ERR, "root [%s] is already mounted on [%s]", kBootDevice, kBootMountPoint);
        return true;
    } else if (CommandStatus(KWORCShellRun(szCmd, sizeof szCmd, "/bin/mount %s %s", kBootDevice, kBootMountPoint)) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to mount volume [%s] on [%s]", kBootDevice, kBootMountPoint);
    }
    // Without the partition the images would go into a plain directory.
    return BootPartitionMounted();
}

// The unmount command is given the path only while it names a directory of
// root's, which no one else can replace by a link to another mount.
void UnmountBootPartition() {
    if (platform::IsOwnDirectory(kBootMountPoint)) UPDTUmount(kBootMountPoint);
}

bool FailUnmounted(FlowRun& run, int code) {
    UnmountBootPartition();
    return Fail(run, code, 'P');
}

// A failed install or verification: the backup goes back before the unmount.
bool FailRestored(FlowRun& run, int code) {
    if (!run.IsGroupUpdate()) ZELMBootRestorePatch(run.emmcTable, kBootPatchRows);
    return FailUnmounted(run, code);
}

}  // namespace

bool PatchEmmc(FlowRun& run) {
    if (!MountBootPartition()) {
        KWOR_SYSLOG(LOG_ERR, "[%s] is not mounted on [%s]", kBootDevice, kBootMountPoint);
        return Fail(run, UPDT_ERR_PLAN, 'P');
    }
    Progress(run, 'P', 10);
    if (ZELMBootInitPatch(run.emmcTable, kBootPatchRows) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to initialize patch info");
        return FailUnmounted(run, UPDT_ERR_PLAN);
    }
    Progress(run, 'P', 20);
    if (!run.IsGroupUpdate() && ZELMBootBackupPatch(run.emmcTable, kBootPatchRows) < 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to backup images");
        return FailUnmounted(run, UPDT_ERR_BACKUP);
    }
    Progress(run, 'P', 30);
    if (ZELMBootInstallPatch(run.emmcTable, kBootPatchRows, run.opts.fSmallUpdate ? 1 : 0) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to install images");
        return FailRestored(run, UPDT_ERR_NO_ROOM);
    }
    Progress(run, 'P', 40);
    if (ZELMBootVerifyPatch(kBootMountPoint) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to verify images");
        return FailRestored(run, UPDT_ERR_VERIFY);
    }
    Progress(run, 'P', 50);
    UnmountBootPartition();
    // A group update keeps no backup: there is nothing to put back.
    run.emmcInstalled = !run.IsGroupUpdate();
    return true;
}

void RestoreEmmc(FlowRun& run) {
    if (!run.emmcInstalled) return;
    if (MountBootPartition()) {
        ZELMBootRestorePatch(run.emmcTable, kBootPatchRows);
        run.emmcInstalled = false;
    } else {
        KWOR_SYSLOG(LOG_ERR, "[%s] is not mounted on [%s]: images not restored", kBootDevice, kBootMountPoint);
    }
    UnmountBootPartition();
}

}  // namespace updater_flow
