/*
 * Decides whether the update package in gszUpdaterDir may be installed. CheckPackageSize clears
 * the patch record and runs Analyse. On a network install it then unmounts kTmpRoot. Analyse reads
 * the package's VERSION and rejects negative sizes. It then checks room on the system partition
 * and compares version and unique with the running system. For installed builds up to 7277 it asks
 * for volume room, and on a network install it checks the system found on the disk. The first
 * failing step's code is returned, and pPatch keeps what was read.
 */
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/boot.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/szlist.h"
#include "platform/volume.h"
#include "updater/package_analysis.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/settings.h"
#include "updater/system_partition.h"

namespace {
constexpr char kSourceName[] = "updater";

constexpr int kUniqueCompared = 128;
// Installed builds up to this one unpack the packages onto a volume.
constexpr int32_t kVolumeCheckLastBuild = 7277;
constexpr int64_t kVolumeRoomFactor = 2;
constexpr int kVolumeListSize = 1024;
constexpr char kVolumePrefix[] = "/volume";
constexpr size_t kDevPathSize = 32;

constexpr char kSysVolumeMessage[] =
    "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory default.";

// The package's sizes are read as signed numbers; a negative one is a broken "VERSION".
bool ExtractSizesValid(const UPDT_PATCH_VERSION& patch) {
    return patch.extractsize >= 0 && patch.packageextractsize >= 0 && patch.indexdbextractsize >= 0 &&
           patch.zelmhdpackimgextractsize >= 0;
}

// Room for the packages on the first internal volume that has it; only
// external volumes (or none) mounted read-write pass as well.
int CheckVolumeRoom(const UPDT_PATCH_VERSION& patch) {
    // Guards the doubling below: a size above INT64_MAX / 2 would overflow needKB.
    if (patch.packageextractsize > std::numeric_limits<int64_t>::max() / kVolumeRoomFactor) {
        KWOR_SYSLOG(LOG_ERR, "Bad parameters %lld", static_cast<long long>(patch.packageextractsize));
        return UPDT_ERR_NO_ROOM;
    }
    // Example: a packageextractsize of 500000 KB needs 1000000 KB. The message then asks for
    // 1000000 / 1024 + 1 = 977 MB, rounded up by the + 1.
    const int64_t needKB = kVolumeRoomFactor * patch.packageextractsize;
    platform::SzListPtr paths(KWORCSzListAlloc(kVolumeListSize));
    if (!paths) return UPDT_ERR_NO_ROOM;
    const FS_PATH_FILTER filter{kVolumePrefix, FS_PATH_RW};
    if (ZELMFSPathEnum(&filter, paths.Address()) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to enumerate file system path, errno=%d \n", KWORCErrGet());
        return UPDT_ERR_NO_ROOM;
    }
    int external = 0;
    bool passed = false;
    // Stops at the first internal volume with room. A path that does not parse as a volume is
    // counted as external.
    for (int i = 0; i < paths->nItem && !passed; ++i) {
        const char* szPath = KWORCSzListGet(paths.Get(), i);
        VOLUME_PATH_INFO info{};
        if (ZELMVolumePathParse(szPath, &info) != 1 || info.type != VOLUME_TYPE_INTERNAL) {
            ++external;
            continue;
        }
        const int64_t freeKB = static_cast<int64_t>(ZELMFSGetFSAvailSize(szPath) / 1024);
        // Free space equal to the need is not enough; it must be strictly greater.
        passed = freeKB > needKB;
    }
    if (external < paths->nItem) {
        KWOR_SYSLOG(LOG_ERR, "[%s] Find [%d] internal volume, external volume count= [%d]", "CheckPackageSize",
                    paths->nItem, external);
    }
    // Fails only when at least one internal volume exists and none of those checked had room. With
    // no volumes, or only external ones, the check passes.
    if (!passed && external < paths->nItem) {
        char szMessage[256];
        std::snprintf(szMessage, sizeof szMessage,
                      "Insufficient capacity for update. Please make sure the volume has at least %.2f MB available.",
                      static_cast<double>(needKB / 1024 + 1));
        UPDTSetExtraMessage(szMessage);
        KWOR_SYSLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", -1);
        return UPDT_ERR_NO_ROOM;
    }
    KWOR_SYSLOG(LOG_ERR, "%s, err=%d", "CheckPackageSize", 0);
    return UPDT_OK;
}

// The system already on the disk (network install): it must allow the package too.
int CheckSystemOnDisk(const UPDT_PATCH_VERSION& patch, int fNetworkInstall) {
    char szDev[kDevPathSize] = {};
    // The system device is mounted at kTmpRoot. CheckPackageSize unmounts it after Analyse
    // returns.
    if (ZELMDiskSysDevicePathGet(szDev, sizeof szDev) != 0 || UPDTMountRoot(szDev) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to mount root partition at %s", kTmpRoot);
        return UPDT_ERR_MOUNT_ROOT;
    }
    UPDT_SYS_VERSION disk{};
    int err = 0;
    if (UPDTGetSysVersion(kTmpRoot, &disk, &err) != 0) return UPDT_OK;  // a blank disk takes any package
    // The same version rule as for the running system, called with 1 in place of the 0 used there.
    if (UPDTCheckVersion(&disk, &patch, fNetworkInstall, 1, &err) != 0) return err;
    return UPDT_OK;
}

int Analyse(int fNetworkInstall, UPDT_PATCH_VERSION* pPatch) {
    int err = 0;
    if (UPDTGetPatchVersion(gszUpdaterDir, pPatch, &err) != 0) return err;
    if (!ExtractSizesValid(*pPatch)) {
        KWOR_SYSLOG(LOG_ERR, "bad extract sizes in %s/VERSION: %lld %lld %lld %lld", gszUpdaterDir,
                    static_cast<long long>(pPatch->extractsize), static_cast<long long>(pPatch->packageextractsize),
                    static_cast<long long>(pPatch->indexdbextractsize),
                    static_cast<long long>(pPatch->zelmhdpackimgextractsize));
        return UPDT_ERR_PATCH_VERSION;
    }
    if (!UPDTCheckSysPartitionSize(pPatch->extractsize)) {
        UPDTSetExtraMessage(kSysVolumeMessage);
        return UPDT_ERR_NO_ROOM;
    }
    UPDT_SYS_VERSION sys{};
    if (UPDTGetSysVersion("/", &sys, &err) != 0) return err;
    if (UPDTCheckVersion(&sys, pPatch, fNetworkInstall, 0, &err) != 0) return err;
    // Case is ignored and at most 128 characters are compared, so a difference after the 128th
    // does not count.
    if (strncasecmp(sys.unique, pPatch->unique, kUniqueCompared) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Org Unique = [%s], New Unique=[%s]", sys.unique, pPatch->unique);
        return UPDT_ERR_UNIQUE_MISMATCH;
    }
    // The build here is the running system's, not the package's.
    if (sys.build <= kVolumeCheckLastBuild) {
        if (const int result = CheckVolumeRoom(*pPatch); result != UPDT_OK) return result;
    }
    if (fNetworkInstall) return CheckSystemOnDisk(*pPatch, fNetworkInstall);
    return UPDT_OK;
}

}  // namespace

int CheckPackageSize(int fNetworkInstall, UPDT_PATCH_VERSION* pPatch) {
    if (pPatch == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return UPDT_ERR_PATCH_VERSION;
    }
    *pPatch = {};
    const int result = Analyse(fNetworkInstall, pPatch);
    // Also when the mount never happened: an earlier run may have left it.
    if (fNetworkInstall) UPDTUmount(kTmpRoot);
    return result;
}
