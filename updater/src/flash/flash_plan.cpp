/*
 * Builds the write plan for the directory flash. It reads the erase block size from the directory
 * partition's device, then finds the flash span from the boot loader to the end of the directory.
 * Next it plans each row as kept or to be written and checks that all the blocks fit the span. It
 * reads gMtdPatchInfo and gMtdDevTable, so the tables must be loaded first. It leaves
 * gEraseBlockSize set for the row helpers, which use it.
 */
#include <mtd/mtd-user.h>
#include <sys/stat.h>

#include <cstring>

#include "flash/flash_internal.h"

namespace {

constexpr char kOp[] = "UPDTInitPatchInfo";
constexpr char kBootLoaderFile[] = "RedBoot.msys";

// Where the flash starts (the boot loader) and where its directory lies.
struct FlashBounds {
    uint32_t bootLoaderOffset = 0;
    uint32_t directoryOffset = 0;
    uint32_t directorySize = 0;
};

FlashBounds FindBounds(const MTD_FIS_ENTRY* pEntries, int cEntries) {
    FlashBounds bounds;
    for (int i = 0; i < cEntries; ++i) {
        const std::string name = updater_flash::RecordName(pEntries[i]);
        // The last row of the built-in patch table names the directory partition, and its record
        // marks where the flash span ends.
        if (updater_flash::SameName(name.c_str(), UPDT_MTD_PATCH_TABLE[kMtdPartitionCount - 1].szPart)) {
            bounds.directoryOffset = pEntries[i].flashOffset;
            bounds.directorySize = pEntries[i].size;
        } else if (updater_flash::IsBootLoader(name.c_str())) {
            bounds.bootLoaderOffset = pEntries[i].flashOffset;
        }
    }
    return bounds;
}

// Plans row i; returns the blocks it adds to the total, or -1.
int64_t PlanRow(int i, const MTD_FIS_ENTRY* pEntries, int cEntries) {
    UPDT_PATCH_INFO& row = gMtdPatchInfo[i];
    const int idx = GetIdxByName(row.szPart, pEntries, cEntries);
    if (idx < 0) {
        UPDT_LOG_OP(kOp, "get idx of partition %d [%s] fail", i, updater_flash::Printable(row.szPart));
        return -1;
    }
    const MTD_FIS_ENTRY& record = pEntries[idx];
    const int64_t imageSize = updater_flash::PlannedImageSize(kOp, row);
    uint64_t blocks = 0;
    // When the package has no image, the row keeps the record's geometry and is not rewritten, but
    // its data blocks still count toward the total.
    if (imageSize < 0) {
        updater_flash::PlanUnchanged(row, record);
    } else if (std::strcmp(row.szFile, kBootLoaderFile) == 0 &&
               updater_flash::BootLoaderImageUnchanged(row.szFile, static_cast<uint64_t>(imageSize))) {
        updater_flash::PlanUnchanged(row, record);
    } else {
        blocks = updater_flash::PlanWritten(row, record, static_cast<uint64_t>(imageSize));
    }
    updater_flash::LogPlannedRow("part", row, blocks);
    return static_cast<int64_t>(blocks);
}

}  // namespace

int UPDTInitPatchInfo(const MTD_FIS_ENTRY* pEntries, int cEntries) {
    if (pEntries == nullptr || cEntries <= 0) {
        UPDT_LOG_OP(kOp, "parameter error ");
        return -1;
    }
    const char* szDirectoryDevice = SzUPDTGetDeviceByName(UPDT_MTD_PATCH_TABLE[kMtdPartitionCount - 1].szPart);
    mtd_info_user info{};
    if (szDirectoryDevice == nullptr || ZELMMTDGetDeviceInfo(szDirectoryDevice, &info, sizeof(info)) != 0) {
        UPDT_LOG_OP(kOp, "fail to get device info");
        return -1;
    }
    // Every block count in the plan is in these erase blocks, and the fit check below divides by
    // this size, so zero is refused.
    gEraseBlockSize = info.erasesize;
    if (gEraseBlockSize == 0) {
        UPDT_LOG_OP(kOp, "gEraseBlockSize == 0");
        return -1;
    }

    const FlashBounds bounds = FindBounds(pEntries, cEntries);
    // The directory must lie after the boot loader. With the directory at 0x1F00000, its size
    // 0x100000 and the boot loader at 0, the span is 0x1F00000 + 0x100000 - 0 = 0x2000000 bytes.
    if (bounds.directorySize == 0 || bounds.directoryOffset <= bounds.bootLoaderOffset) {
        UPDT_LOG_OP(kOp, "ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx",
                    static_cast<unsigned long>(bounds.directoryOffset),
                    static_cast<unsigned long>(bounds.bootLoaderOffset),
                    static_cast<unsigned long>(bounds.directorySize));
        UPDT_LOG_OP(kOp, "flashsize == 0");
        return -1;
    }
    const uint32_t flashSize = bounds.directoryOffset + bounds.directorySize - bounds.bootLoaderOffset;
    if (flashSize == 0) {
        UPDT_LOG_OP(kOp, "flashsize == 0");
        return -1;
    }
    syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", flashSize, gEraseBlockSize);

    // Rows are planned in order, and the first unknown partition aborts the plan with the earlier
    // rows already filled in.
    const int rows = static_cast<int>(updater_flash::PlanRows().size());
    uint64_t totalBlocks = 0;
    for (int i = 0; i < rows; ++i) {
        const int64_t blocks = PlanRow(i, pEntries, cEntries);
        if (blocks < 0) return -1;
        totalBlocks += static_cast<uint64_t>(blocks);
    }
    // The check compares whole blocks. A 0x2000000-byte span with 0x20000-byte blocks allows at
    // most 256 blocks across all rows, kept and written alike.
    if (totalBlocks > flashSize / gEraseBlockSize) {
        UPDT_LOG_OP(kOp, "the binary size exceeds flash size limit(total = %d)", static_cast<int>(totalBlocks));
        return -1;
    }
    return 0;
}
