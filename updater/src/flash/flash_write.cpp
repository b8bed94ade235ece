/*
 * Carries out the directory flash plan. It rebalances partition sizes when the plan needs it,
 * checks that every image opens, and then writes each row marked for update. For each such row it
 * sets the geometry and makes up to three attempts to unlock, erase, copy and verify, then
 * rewrites the directory record. Progress starts from the total data bytes. Each attempt rebuilds
 * unitsDone from the completed erase units and the rows already written, so a retry does not count
 * twice. The first failing row stops the whole write.
 */
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "flash/flash_internal.h"
#include "flash/flash_progress.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "updater";
constexpr char kOp[] = "UPDTDoPatch";
constexpr int kAttempts = 3;
constexpr size_t kCopyChunk = 16384;
constexpr size_t kVerifyChunk = 8192;

using updater_flash::gFlashProgress;

// Bytes of data a row brings (a negative length, which no image can have, counts 0).
uint64_t DataBytes(const UPDT_PATCH_INFO& row) {
    return row.datalen > 0 ? static_cast<uint64_t>(row.datalen) : 0;
}

// Every image to write must be readable before the first partition is
// touched: a missing one would otherwise be found only after its partition
// was erased.
bool ImagesReadable(std::span<const UPDT_PATCH_INFO> rows) {
    for (const UPDT_PATCH_INFO& row : rows) {
        if (row.fneedupdate != 1) continue;
        const std::string path = updater_flash::ImagePath(row.szFile);
        const platform_detail::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            const int error = errno;
            UPDT_LOG_SRC_OP(kOp, "open [%s] error: (%d) %s.", path.c_str(), error, std::strerror(error));
            return false;
        }
    }
    return true;
}

// Unlock, erase, copy and verify, up to three times, then the directory
// record. earlierData: the data bytes of the rows written before this one.
int WriteRow(const UPDT_PATCH_INFO& row, const char* szDevice, uint64_t earlierData) {
    const std::string image = updater_flash::ImagePath(row.szFile);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each earlier row's bytes were counted once written and once verified, hence twice. For
        // example, 20480 erase units and 4096 earlier bytes give 20480 + 8192 = 28672.
        gFlashProgress.unitsDone = gFlashProgress.eraseUnits + 2 * earlierData;
        updater_flash::ReportFlashProgress();
        // A failed unlock uses up one of the three attempts.
        if (!updater_flash::UnlockPartition(kOp, szDevice)) continue;
        UPDT_LOG_SRC_OP(kOp, "Try to Erase MTD Partition(%s), [%zd/%d]...", szDevice, static_cast<ssize_t>(attempt),
                        kAttempts);
        const updater_flash::EraseOutcome erased = updater_flash::EraseInSteps(kOp, szDevice, row.size);
        // kRowFailed ends the row at once with no further attempts, while kRetry moves on to the
        // next attempt.
        if (erased == updater_flash::EraseOutcome::kRowFailed) {
            UPDT_LOG_SRC_OP(kOp, "Try to Update [%s] %zd counts failed ...", szDevice, static_cast<ssize_t>(attempt));
            return -1;
        }
        if (erased == updater_flash::EraseOutcome::kRetry) continue;

        UPDT_LOG_SRC_OP(kOp, "Try to Write MTD Partition(%s), [%zd/%d]...", szDevice, static_cast<ssize_t>(attempt),
                        kAttempts);
        // Only datalen bytes of the image are copied and then compared with the device.
        if (UPDTCopyFile(image.c_str(), szDevice, row.datalen, kCopyChunk) != 0) continue;
        UPDT_LOG_SRC_OP(kOp, "Try to Verify MTD Partition(%s), [%zd/%d]...", szDevice, static_cast<ssize_t>(attempt),
                        kAttempts);
        if (UPDTVerifyFile(image.c_str(), szDevice, row.datalen, kVerifyChunk) != 0) continue;

        // The record is rewritten only after a verified copy, so a row that fails every attempt
        // keeps its old record.
        if (!updater_flash::RewriteDirectoryRecord(kOp, row.szPart, row.start, row.size,
                                                   static_cast<uint32_t>(row.datalen))) {
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", kOp, row.szPart);
        return 0;
    }
    UPDT_LOG_SRC_OP(kOp, "Try to Update [%s] %zd counts failed ...", szDevice, static_cast<ssize_t>(kAttempts));
    return -1;
}

}  // namespace

int UPDTDoPatch(const MTD_FIS_ENTRY* pEntries, int cEntries) {
    if (pEntries == nullptr || cEntries <= 0) {
        UPDT_LOG_OP(kOp, "parameter error ");
        return -1;
    }
    const std::span<UPDT_PATCH_INFO> rows = updater_flash::PlanRows();
    // Rebalancing may move and resize partitions and marks every changed one for writing, so the
    // image check and the data total below must come after it.
    if (updater_flash::NeedsRebalancing(rows)) {
        UPDT_LOG_OP(kOp, "NEED RESIZE THE PARTITION");
        if (ErrUPDTAdjustPartitionSize(gMtdPatchInfo, static_cast<int>(rows.size())) != 0) {
            UPDT_LOG_OP(kOp, "fail to resize");
            return -1;
        }
    }
    if (!ImagesReadable(rows)) return -1;

    // The progress total counts only the rows that will actually be written.
    uint64_t dataBytes = 0;
    for (const UPDT_PATCH_INFO& row : rows) {
        if (row.fneedupdate == 1) dataBytes += DataBytes(row);
    }
    updater_flash::StartFlashProgress(dataBytes);

    uint64_t earlierData = 0;
    for (const UPDT_PATCH_INFO& row : rows) {
        if (row.fneedupdate != 1) {
            syslog(LOG_ERR, "%s: skip updating [%s]", kOp, updater_flash::Printable(row.szPart));
            continue;
        }
        const char* szDevice = SzUPDTGetDeviceByName(row.szPart);
        if (szDevice == nullptr) {
            UPDT_LOG_OP(kOp, "fail to get device path");
            return -1;
        }
        // The planned geometry is set before WriteRow, so its erase and copy act on the new
        // extent.
        if (!updater_flash::SetPartitionGeometry(kOp, szDevice, row.start, row.size)) return -1;
        if (WriteRow(row, szDevice, earlierData) != 0) return -1;
        // The row is added only after it succeeded, to form the base for the next row's progress.
        earlierData += DataBytes(row);
    }
    return 0;
}
