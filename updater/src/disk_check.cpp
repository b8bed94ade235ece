#include "platform/boot.h"
#include "platform/errors.h"
#include "updater/modes.h"
#include "updater/result_codes.h"
#include "updater/settings.h"
#include "updater/system_partition.h"
#include "updater/version.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr size_t kDevPathSize = 32;

// Everything after the mount; the caller unmounts on every outcome.
int CheckAgainstDisk() {
    char szDev[kDevPathSize] = {};
    if (ZELMDiskSysDevicePathGet(szDev, sizeof szDev) != 0 || UPDTMountRoot(szDev) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to mount root partition at %s", kTmpRoot);
        return UPDT_ERR_MOUNT_ROOT;
    }
    UPDT_SYS_VERSION disk{};
    int err = 0;
    // No readable system on the disk: nothing to protect, the package is not even read.
    if (UPDTGetSysVersion(kTmpRoot, &disk, &err) != 0) return UPDT_OK;
    UPDT_PATCH_VERSION patch{};
    if (UPDTGetPatchVersion(gszVolumePath, &patch, &err) != 0) return err;
    if (UPDTCheckVersion(&disk, &patch, 1, 1, &err) != 0) return err;
    return UPDT_OK;
}

}  // namespace

int UPDTDiskCheck() {
    const int result = CheckAgainstDisk();
    UPDTUmount(kTmpRoot);
    return result;
}
