/*
 * Plans the eight-partition flash. The unit size serves as the erase block, and each row is
 * planned as kept or written depending on whether its image exists. The units of all rows together
 * must fit the flash. Row j is paired with record j by position, which MSysArgumentsValid has
 * checked by name.
 */
#include <algorithm>

#include "flash/msys_internal.h"

namespace {

constexpr char kOp[] = "UPDTMSysInitPatchInfo";

}  // namespace

int UPDTMSysInitPatchInfo(const MTD_FIS_ENTRY* pEntries, int cEntries) {
    if (!updater_flash::MSysArgumentsValid(kOp, pEntries, cEntries)) return -1;
    gEraseBlockSize = kMSysUnitSize;
    syslog(LOG_ERR, "Available flash units = %d blocks, eraseblock = %d bytes", static_cast<int>(kMSysFlashUnits),
           static_cast<int>(kMSysUnitSize));

    uint64_t totalBlocks = 0;
    for (int j = 0; j < kMSysPartitionCount; ++j) {
        UPDT_PATCH_INFO& row = gMtdPatchInfo[j];
        const int64_t imageSize = updater_flash::PlannedImageSize(kOp, row);
        const uint64_t blocks = imageSize < 0
                                    ? updater_flash::PlanUnchanged(row, pEntries[j])
                                    : updater_flash::PlanWritten(row, pEntries[j], static_cast<uint64_t>(imageSize));
        updater_flash::LogPlannedRow("partition", row, blocks);
        totalBlocks += blocks;
    }
    // Units kept by unchanged partitions count as well, so a larger image can fail even when every
    // other partition is untouched.
    if (totalBlocks > kMSysFlashUnits) {
        UPDT_LOG_OP(kOp, "the binary size exceeds flash size limit(total = %d blocks)",
                    static_cast<int>(std::min<uint64_t>(totalBlocks, INT32_MAX)));
        return -1;
    }
    return 0;
}
