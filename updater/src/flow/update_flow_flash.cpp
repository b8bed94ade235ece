// The raw flash step of the update flow: read the flash image directory,
// plan, dump the old partitions and write the new images.
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "update_flow_run.h"
#include "updater/flash.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";

// Progress of the steps below: after the eMMC images the flash takes the
// upper part of "P".
struct FlashProgress {
    int plan, dump, write;
};
constexpr FlashProgress kAfterEmmc = {60, 70, 80};
constexpr FlashProgress kFlashOnly = {10, 20, 60};

// The directory records, kept in the run for the rollback.
bool ReadFlashDirectory(FlowRun& run) {
    int cbDirectory = 0;
    if (ZELMMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &cbDirectory) < 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to get partition info");
        return Fail(run, UPDT_ERR_FLASH_DIRECTORY, 'P');
    }
    const size_t count = static_cast<size_t>(cbDirectory) / sizeof(MTD_FIS_ENTRY);
    run.entries = platform_detail::HeapAlloc<MTD_FIS_ENTRY>(count > 0 ? count : 1);
    if (!run.entries) {
        KWOR_SYSLOG(LOG_ERR, "malloc fail, errno = %d, %s", errno, std::strerror(errno));
        return Fail(run, UPDT_ERR_VERIFY, 'P');
    }
    const int cEntries = ZELMMTDGetPartitionInfo(gszDevMtdPartition, run.entries.get(), cbDirectory, &cbDirectory);
    if (cEntries < 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to get partition info");
        return Fail(run, UPDT_ERR_FLASH_DIRECTORY, 'P');
    }
    run.cEntries = cEntries;
    return true;
}

void LogFlashDirectory(const FlowRun& run) {
    KWOR_SYSLOG(LOG_ERR, "number of partitions = [%d]", run.cEntries);
    for (int i = 0; i < run.cEntries; ++i) {
        const MTD_FIS_ENTRY& e = run.entries.get()[i];
        KWOR_SYSLOG(LOG_ERR, "[%.16s]  0x%08X  0x%08X  0x%08X\n", e.szName, e.flashOffset, e.size, e.dataLength);
    }
}

}  // namespace

bool PatchRawFlash(FlowRun& run) {
    const FlashProgress& at = gfSupportEmmcBoot ? kAfterEmmc : kFlashOnly;
    if (!ReadFlashDirectory(run)) return false;
    LogFlashDirectory(run);
    Progress(run, 'P', at.plan);
    if (UPDTInitPatchInfo(run.entries.get(), run.cEntries) < 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to initialize patch info ");
        return Fail(run, UPDT_ERR_PLAN, 'P');
    }
    Progress(run, 'P', at.dump);
    if (!run.IsGroupUpdate() && UPDTBackupOldPartition(run.entries.get(), run.cEntries) < 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to backup old patch info ");
        return Fail(run, UPDT_ERR_BACKUP, 'P');
    }
    Progress(run, 'P', at.write);
    // From here on the flash may hold new images: the rollback applies.
    run.noRollback = false;
    if (UPDTDoPatch(run.entries.get(), run.cEntries) < 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to patch new binaries!!");
        return Fail(run, UPDT_ERR_FLASH_WRITE, 'P');
    }
    Progress(run, 'P', 100);
    KWOR_SYSLOG(LOG_ERR, "==== Finish flash update ====");
    return true;
}

}  // namespace updater_flow
