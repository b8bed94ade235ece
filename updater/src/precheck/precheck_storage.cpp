/*
 * Storage checks before the update. CheckLunRoom walks the internal and expansion-unit volumes and
 * blocks at the first one that has at most 100 MiB free and, by VolumeLuns, holds iSCSI LUNs.
 * CheckPackageSizeFullVolume returns 0 when some internal read-write volume under "/volume" has
 * more than twice the package's extract size free, or when no internal volume is found, and -1
 * otherwise. The string lists come from KWORCSzListAlloc, held in SzListPtr.
 */
#include <cerrno>
#include <cstdint>
#include <string>

#include "err_state_log.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/keyvalue.h"
#include "platform/szlist.h"
#include "platform/volume.h"
#include "precheck_checks.h"

namespace {
constexpr char kSourceName[] = "updater_util";

constexpr uint64_t kLunRoomBytes = 100ull * 1024 * 1024;  // at most this much free: LUNs may not grow
constexpr const char* kLunConfigs[] = {"/@iSCSITrg/iscsi_lun.conf", "/@iSCSI/LUN/iscsi_lun.conf"};
constexpr int kListSize = 1024;
constexpr char kFullVolumeCheck[] = "CheckPackageSizeFullVolume";
constexpr char kLunRoomFailed[] = "Failed to pass free volume space hard check for iSCSI LUN updater.";

// kNone: no file lists a section. kHolds: a file lists sections or cannot be enumerated. kNoList:
// the list could not be allocated.
enum class LunState { kNone, kHolds, kNoList };

// Whether a volume's iSCSI configuration holds LUNs: the first of the two
// files that exists and lists a section. A file whose sections cannot be
// listed may hold them as well.
LunState VolumeLuns(const char* szVolume) {
    // The two files are tried in order; one that exists but lists zero sections does not end the
    // search, so the second is still read.
    for (const char* szConfig : kLunConfigs) {
        const std::string path = std::string(szVolume) + szConfig;
        if (!KWORCFileExist(path.c_str())) continue;
        platform::SzListPtr sections(KWORCSzListAlloc(kListSize));
        if (!sections) {
            KWOR_SYSLOG(LOG_ERR, "Failed to allocate memory for list. " UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
            return LunState::kNoList;
        }
        const int count = KWORCFileEnumSection(path.c_str(), sections.Address());
        if (count < 0) {
            KWOR_SYSLOG(LOG_ERR, "Failed to list the sections of %s " UPDT_ERR_FORMAT ": counted as holding LUNs",
                        path.c_str(), UPDT_ERR_ARGS);
        }
        // A negative count also returns kHolds, so a file that cannot be enumerated blocks just as
        // one holding LUNs does.
        if (count != 0) return LunState::kHolds;
    }
    return LunState::kNone;
}

}  // namespace

namespace updater_detail {

HardOutcome CheckLunRoom(const PrecheckTexts& texts) {
    const platform::VolumeInfoListPtr volumes(
        ZELMVolumeMountVolAllEnum(0, VOLUME_LOC_INTERNAL | VOLUME_LOC_EUNIT, 0));
    for (const VOLUME_INFO* pVolume = volumes.get(); pVolume != nullptr; pVolume = pVolume->pNext) {
        // Volumes with more than 100 MiB (104,857,600 bytes) available are skipped unread; exactly
        // 100 MiB counts as too little.
        if (ZELMFSGetFSAvailSize(pVolume->szPath) > kLunRoomBytes) continue;
        switch (VolumeLuns(pVolume->szPath)) {
        case LunState::kNone:
            continue;
        // An allocation failure ends the whole check as kFailed rather than as a block.
        case LunState::kNoList:
            KWOR_SYSLOG(LOG_ERR, "%s", kLunRoomFailed);
            return HardOutcome::kFailed;
        case LunState::kHolds:
            break;
        }
        KWOR_SYSLOG(LOG_ERR, "Out of free space for iSCSI LUN updater. root path: %s", pVolume->szPath);
        // Only the first such volume is named, after a break, e.g. "...<br>[/volume1]".
        return Block(texts.Block(PrecheckKey::kFullVolume) + "<br>[" + pVolume->szPath + "]", kLunRoomFailed);
    }
    return HardOutcome::kPass;
}

int CheckPackageSizeFullVolume(int64_t extractKilobytes) {
    bool passed = false;
    // A negative size leaves passed false, so the result is -1.
    if (extractKilobytes < 0) {
        KWOR_SYSLOG(LOG_ERR, "[%s] negative package size: %lld KiB", kFullVolumeCheck,
                    static_cast<long long>(extractKilobytes));
    } else if (platform::SzListPtr points(KWORCSzListAlloc(kListSize)); points) {
        const FS_PATH_FILTER filter{"/volume", FS_PATH_RW};
        if (ZELMFSPathEnum(&filter, points.Address()) < 0) {
            KWOR_SYSLOG(LOG_ERR, "Failed to enumerate file system path, errno=%d \n", errno);
        } else {
            // Twice any int64_t size fits 64 unsigned bits: no size wraps round to a small need.
            const uint64_t needKilobytes = static_cast<uint64_t>(extractKilobytes) * 2;
            const int count = points->nItem;
            int external = 0;
            bool internalSeen = false;
            // The loop stops at the first internal volume with room; paths that fail to parse or
            // are not internal count as external.
            for (int i = 0; i < count && !passed; ++i) {
                const char* szPoint = KWORCSzListGet(points.Get(), i);
                VOLUME_PATH_INFO info{};
                if (ZELMVolumePathParse(szPoint, &info) != 1 || info.type != VOLUME_TYPE_INTERNAL) {
                    ++external;
                    continue;
                }
                internalSeen = true;
                // Shifting right by 10 turns bytes into KiB, and the comparison is strict:
                // 1,024,000,000 bytes is 1,000,000 KiB, which does not exceed a need of 1,000,000.
                passed = (ZELMFSGetFSAvailSize(szPoint) >> 10) > needKilobytes;
            }
            if (internalSeen) {
                KWOR_SYSLOG(LOG_ERR, "[%s] Find [%d] internal volume, external volume count= [%d]", kFullVolumeCheck,
                            count, external);
            }
            // Only external volumes (or none): the package is not put on them.
            passed = passed || external == count;
        }
    }
    // Any failure, including allocation or enumeration failing, gives -1; a pass gives 0.
    const int err = passed ? 0 : -1;
    KWOR_SYSLOG(LOG_ERR, "%s, err=%d", kFullVolumeCheck, err);
    return err;
}

}  // namespace updater_detail
