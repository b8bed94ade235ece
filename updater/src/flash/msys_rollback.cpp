/*
 * Restores all eight partitions from their dumps. When the update had already re-formatted the
 * flash, it first formats it back to the records' old sizes. Every partition is copied back
 * whether marked or not, and progress is reported after each one. The first failure stops the
 * rollback.
 */
#include "flash/msys_internal.h"
#include "updater/settings.h"

namespace {

constexpr char kOp[] = "UPDTMSysRollBack";

}  // namespace

int UPDTMSysRollBack(const MTD_FIS_ENTRY* pEntries, int cEntries, int fFormatted) {
    if (!updater_flash::MSysArgumentsValid(kOp, pEntries, cEntries)) return -1;
    // The old layout must be rebuilt first, or the dumps would be written into partitions of the
    // new sizes.
    if (fFormatted == 1) {
        updater_flash::MSysUnits units{};
        for (int k = 0; k < kMSysPartitionCount; ++k) units[k] = updater_flash::UnitsOf(pEntries[k].size);
        if (UPDTMSysFormat(units.data(), static_cast<int>(units.size())) != 0) {
            UPDT_LOG_OP(kOp, "fail to resize");
            return -1;
        }
    }
    for (int i = 0; i < kMSysPartitionCount; ++i) {
        if (updater_flash::RunLoggedCommand(kOp, updater_flash::CommandLog::kOperation, "/bin/dd if=%s of=%s bs=16384",
                                            updater_flash::DumpPath(pEntries[i]), updater_flash::kMSysDevices[i]) != 0) {
            return -1;
        }
        updater_flash::ReportPartitionDone(kOp, i);
    }
    return 0;
}
