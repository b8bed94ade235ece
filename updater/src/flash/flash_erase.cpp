/*
 * Erases a flash partition in fixed steps so the progress keeps moving during long erases.
 * EraseInSteps reads the device's erase block size, issues the whole 512 KiB steps, then erases
 * the remainder block by block. Each step advances the shared flash progress, and the total is
 * also added to gFlashProgress.eraseUnits at the end.
 */
#include <mtd/mtd-user.h>

#include "flash/flash_internal.h"
#include "flash/flash_progress.h"

namespace {

constexpr char kSourceName[] = "updater";
constexpr uint64_t kEraseUnitsPerByte = 5;

void EraseStep(const char* szOp, const char* szDevice, uint32_t start, uint32_t length) {
    if (ZELMMTDErasePartitionRange(szDevice, start, length) != 0) {
        syslog(LOG_ERR, "%s: ZELMMTDErasePartitionRange() %d - %d fail", szOp, static_cast<int>(start),
               static_cast<int>(start + length));
    }
    // The progress advances even when the range failed, because the failure is only logged.
    updater_flash::AdvanceFlashProgress(kEraseUnitsPerByte * length);
}

}  // namespace

namespace updater_flash {

EraseOutcome EraseInSteps(const char* szOp, const char* szDevice, uint32_t size) {
    mtd_info_user info{};
    // An erase size of 0 is a geometry nobody can erase by.
    if (ZELMMTDGetDeviceInfo(szDevice, &info, sizeof(info)) != 0 || info.erasesize == 0) {
        syslog(LOG_ERR, "Failed to get information of the device [%s]!!\n", szDevice);
        return EraseOutcome::kRowFailed;
    }
    const uint32_t blockSize = info.erasesize;
    if (blockSize > kEraseStep) {
        UPDT_LOG_SRC_OP(szOp, "ERROR!! Erase Size Per Cycle Smaller Than Flash Minimal Erase Size!!");
        return EraseOutcome::kRowFailed;
    }
    // With size 0x1A0000 and 0x10000 blocks, 3 whole steps cover 0x180000 and the rest of 0x20000
    // takes two block steps. A rest that is not a whole number of blocks returns kRetry before
    // anything is erased.
    const uint32_t wholeSteps = size / kEraseStep;
    const uint32_t rest = size % kEraseStep;
    if (rest % blockSize != 0) {
        syslog(LOG_ERR, "%s: ZELMMTDErasePartition() fail, Erase MTD rest of size fail !!", szOp);
        return EraseOutcome::kRetry;
    }
    for (uint32_t step = 0; step < wholeSteps; ++step) EraseStep(szOp, szDevice, step * kEraseStep, kEraseStep);
    for (uint64_t at = uint64_t{wholeSteps} * kEraseStep; at < size; at += blockSize) {
        EraseStep(szOp, szDevice, static_cast<uint32_t>(at), blockSize);
    }
    gFlashProgress.eraseUnits += kEraseUnitsPerByte * size;
    return EraseOutcome::kErased;
}

}  // namespace updater_flash
