/*
 * Dumps each listed flash partition into a file under the updater's backup directory, advancing
 * the progress as each dump finishes. The directory is removed and recreated first, so no dump
 * from an earlier run mixes with this one. Any failed step stops the backup with -1.
 */
#include "flash/flash_internal.h"
#include "updater/settings.h"

namespace {

constexpr char kOp[] = "UPDTBackupOldPartition";
constexpr int kFirstProgress = 30;
constexpr int kProgressPerPartition = 5;

}  // namespace

int UPDTBackupOldPartition(const MTD_FIS_ENTRY* pEntries, int cEntries) {
    if (pEntries == nullptr || cEntries <= 0) {
        UPDT_LOG_OP(kOp, "parameter error ");
        return -1;
    }
    using updater_flash::CommandLog;
    if (updater_flash::RunLoggedCommand(kOp, CommandLog::kSzCmd, "/bin/rm -rf %s/%s; /bin/mkdir -p %s/%s",
                                        gszUpdaterDir, kFlashBackupDir, gszUpdaterDir, kFlashBackupDir) != 0) {
        return -1;
    }

    for (int i = 0; i < cEntries; ++i) {
        // Only names of the device table pass here, so a dump never lands
        // outside the dump directory whatever the flash record holds.
        const std::string name = updater_flash::RecordName(pEntries[i]);
        const char* szDevice = SzUPDTGetDeviceByName(name.c_str());
        if (szDevice == nullptr) {
            UPDT_LOG_OP(kOp, "fail to get device path");
            return -1;
        }
        if (updater_flash::RunLoggedCommand(kOp, CommandLog::kOperation, "/bin/dd if=%s of=%s/%s/mtd_%s bs=16384",
                                            szDevice, gszUpdaterDir, kFlashBackupDir, name) != 0) {
            return -1;
        }
        // Progress 'P' reports 30 after entry 0, then 35, 40 and so on: 5 per dumped partition.
        UPDTSetProgress('P', kFirstProgress + kProgressPerPartition * i);
    }
    return 0;
}
