/*
 * Puts back every partition the plan marked for writing. For each one it resets the partition to
 * the record's old offset and size, unlocks and erases it, copies its dump back with dd, and
 * rewrites its directory record. Rows that are not marked are skipped and logged, and the first
 * failing partition stops the whole rollback with -1.
 */
#include "flash/flash_internal.h"
#include "updater/settings.h"

namespace {

constexpr char kSourceName[] = "updater";
constexpr char kOp[] = "UPDTRollBack";

// Puts one partition back as the record describes it, from its dump.
int RestoreRow(int row, const UPDT_PATCH_INFO& plan, const MTD_FIS_ENTRY* pEntries, int cEntries) {
    const int idx = GetIdxByName(plan.szPart, pEntries, cEntries);
    if (idx < 0) {
        UPDT_LOG_OP(kOp, "get idx of partition %d [%s] fail", row, updater_flash::Printable(plan.szPart));
        return -1;
    }
    const MTD_FIS_ENTRY& old = pEntries[idx];
    const std::string name = updater_flash::RecordName(old);
    const char* szDevice = SzUPDTGetDeviceByName(plan.szPart);
    if (szDevice == nullptr) {
        UPDT_LOG_OP(kOp, "fail to get device path");
        return -1;
    }
    // The old geometry is set before the erase, so the erase and the copy cover the extent the
    // record describes rather than the one the plan may have moved or resized it to.
    if (!updater_flash::SetPartitionGeometry(kOp, szDevice, old.flashOffset, old.size) ||
        !updater_flash::UnlockPartition(kOp, szDevice)) {
        return -1;
    }
    UPDT_LOG_SRC_OP(kOp, "ZELMMTDErasePartition(%s)...", szDevice);
    if (ZELMMTDErasePartition(szDevice) != 0) {
        syslog(LOG_ERR, "%s: ZELMMTDErasePartition() fail", kOp);
        return -1;
    }
    // The dump is read from the backup directory under the update directory, under the name "mtd_"
    // followed by the record's name.
    if (updater_flash::RunLoggedCommand(kOp, updater_flash::CommandLog::kOperation, "/bin/dd if=%s/%s/mtd_%s of=%s bs=131072", gszUpdaterDir,
                                        kFlashBackupDir, name, szDevice) != 0) {
        return -1;
    }
    // The old offset, size and data length go back into the directory record only after the data
    // has been copied.
    return updater_flash::RewriteDirectoryRecord(kOp, name, old.flashOffset, old.size, old.dataLength) ? 0 : -1;
}

}  // namespace

int UPDTRollBack(const MTD_FIS_ENTRY* pEntries, int cEntries) {
    if (pEntries == nullptr || cEntries <= 0) {
        UPDT_LOG_OP(kOp, "parameter error ");
        return -1;
    }
    const std::span<UPDT_PATCH_INFO> rows = updater_flash::PlanRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].fneedupdate != 1) {
            syslog(LOG_ERR, "%s: skip recoverying [%s]", kOp, updater_flash::Printable(rows[i].szPart));
            continue;
        }
        if (RestoreRow(static_cast<int>(i), rows[i], pEntries, cEntries) != 0) return -1;
    }
    return 0;
}
