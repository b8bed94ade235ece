/*
 * Fills one plan row from its directory record, either keeping the record's data or taking a new
 * image, and logs the result. Both plan functions return the erase blocks the data needs and set
 * the row's balance from the record's size. A partition too small for its data therefore shows a
 * negative balance, which rebalancing later settles.
 */
#include <sys/stat.h>

#include "flash/flash_internal.h"

namespace updater_flash {

uint64_t PlanUnchanged(UPDT_PATCH_INFO& row, const MTD_FIS_ENTRY& record) {
    // Kept data still occupies its blocks: the record's data length is converted to erase blocks
    // by BlocksNeeded.
    const uint64_t blocks = BlocksNeeded(record.dataLength, gEraseBlockSize);
    row.start = record.flashOffset;
    row.size = record.size;
    row.datalen = static_cast<int32_t>(record.dataLength);
    row.balance = Balance(record.size, blocks, gEraseBlockSize);
    row.extra = 0;
    row.fneedupdate = 0;
    return blocks;
}

uint64_t PlanWritten(UPDT_PATCH_INFO& row, const MTD_FIS_ENTRY& record, uint64_t fileSize) {
    const uint64_t blocks = BlocksNeeded(fileSize, gEraseBlockSize);
    row.start = record.flashOffset;
    row.size = record.size;
    row.datalen = static_cast<int32_t>(static_cast<uint32_t>(fileSize));
    row.balance = Balance(record.size, blocks, gEraseBlockSize);
    row.extra = 0;
    // Only written rows get fneedupdate 1, and the write and rollback loops skip all other rows.
    row.fneedupdate = 1;
    return blocks;
}

int64_t PlannedImageSize(const char* szOp, const UPDT_PATCH_INFO& row) {
    struct stat st {};
    if (row.szFile == nullptr || stat(row.szFile, &st) != 0) {
        UPDT_LOG_OP(szOp, "file [%s] not included in the patch package ", Printable(row.szFile));
        return -1;
    }
    // szFile is passed to stat as given, whereas the write step opens the image through ImagePath
    // under the update directory.
    return st.st_size;
}

void LogPlannedRow(const char* szLabel, const UPDT_PATCH_INFO& row, uint64_t blocks) {
    syslog(LOG_ERR,
           "PATCHINFO: %s[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08lX] nblock[%d] balance[%d] "
           "fneedupdate[%d]",
           szLabel, Printable(row.szPart), Printable(row.szFile), row.start, static_cast<int>(row.size),
           static_cast<unsigned long>(static_cast<uint32_t>(row.datalen)), static_cast<int>(blocks), row.balance,
           row.fneedupdate);
}

}  // namespace updater_flash
