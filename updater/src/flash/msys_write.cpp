#include <sys/stat.h>

#include "flash/msys_internal.h"
#include "updater/settings.h"

namespace {

constexpr char kOp[] = "UPDTMSysDoPatch";

using updater_flash::CommandLog;

// The size of the row's image in the update directory, or -1 when the
// package has none.
int64_t ImageSize(const UPDT_PATCH_INFO& row) {
    struct stat st {};
    if (row.szFile == nullptr || stat(updater_flash::ImagePath(row.szFile).c_str(), &st) != 0) return -1;
    return st.st_size;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A re-format wipes every partition, so each needs a source before it
// starts: its image, or (unless a group update, which takes no dumps) its dump.
bool EverySourcePresent(std::span<const UPDT_PATCH_INFO> rows, const MTD_FIS_ENTRY* pEntries) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (ImageSize(rows[i]) >= 0) continue;
        const std::string missing =
            gfGroupUpdate != 0 ? updater_flash::ImagePath(rows[i].szFile) : updater_flash::DumpPath(pEntries[i]);
        if (gfGroupUpdate == 0 && Exists(missing)) continue;
        UPDT_LOG_OP(kOp, "failed to update. [%s] does not exist", missing.c_str());
        return false;
    }
    return true;
}

// Every image to write must fit the units its partition will have: a
// fixed partition that was lent blocks keeps its size.
bool EveryImageFits(std::span<const UPDT_PATCH_INFO> rows) {
    bool fits = true;
    for (const UPDT_PATCH_INFO& row : rows) {
        const int64_t size = ImageSize(row);
        if (size >= 0 && updater_flash::BlocksNeeded(static_cast<uint64_t>(size), kMSysUnitSize) >
                             updater_flash::UnitsOf(row.size)) {
            UPDT_LOG_OP(kOp, "[%s] does not fit partition [%s]", row.szFile, row.szPart);
            fits = false;
        }
    }
    return fits;
}

// Rebalances the plan and re-formats the flash to it. The flag is set
// before the format: a format that failed part way has wiped the layout.
int Repartition(std::span<UPDT_PATCH_INFO> rows, const MTD_FIS_ENTRY* pEntries, int* pfFormatted) {
    UPDT_LOG_OP(kOp, "NEED RE-PARTITION!!");
    if (!EverySourcePresent(rows, pEntries)) return -1;
    if (ErrUPDTAdjustPartitionSize(rows.data(), static_cast<int>(rows.size())) != 0 || !EveryImageFits(rows)) {
        UPDT_LOG_OP(kOp, "fail to resize");
        return -1;
    }
    updater_flash::MSysUnits units{};
    for (size_t k = 0; k < rows.size(); ++k) units[k] = updater_flash::UnitsOf(rows[k].size);
    *pfFormatted = 1;
    if (UPDTMSysFormat(units.data(), static_cast<int>(units.size())) != 0) {
        UPDT_LOG_OP(kOp, "fail to resize");
        return -1;
    }
    return 0;
}

// Writes partition i from its image, or else from its dump: only the
// partition's new length of it, as a partition lends only blocks beyond
// its data.
int WritePartition(int i, const UPDT_PATCH_INFO& row, const MTD_FIS_ENTRY& record) {
    const char* szDevice = updater_flash::kMSysDevices[i];
    if (ImageSize(row) >= 0) {
        return updater_flash::RunLoggedCommand(kOp, CommandLog::kSzCmd, "/bin/dd if=%s of=%s bs=16384",
                                               updater_flash::ImagePath(row.szFile), szDevice);
    }
    return updater_flash::RunLoggedCommand(kOp, CommandLog::kSzCmd, "/bin/dd if=%s of=%s bs=16384 count=%s",
                                           updater_flash::DumpPath(record), szDevice,
                                           std::to_string(updater_flash::UnitsOf(row.size)));
}

}  // namespace

int UPDTMSysDoPatch(const MTD_FIS_ENTRY* pEntries, int cEntries, int* pfFormatted) {
    if (pfFormatted == nullptr) {
        UPDT_LOG_OP(kOp, "parameter error ");
        return -1;
    }
    if (!updater_flash::MSysArgumentsValid(kOp, pEntries, cEntries)) return -1;
    const std::span<UPDT_PATCH_INFO> rows = updater_flash::PlanRows();
    if (updater_flash::NeedsRebalancing(rows) && Repartition(rows, pEntries, pfFormatted) != 0) return -1;

    for (int i = 0; i < kMSysPartitionCount; ++i) {
        const UPDT_PATCH_INFO& row = rows[static_cast<size_t>(i)];
        if (*pfFormatted == 0 && row.fneedupdate != 1) {
            syslog(LOG_ERR, "%s: skip updating [%s]", kOp, updater_flash::Printable(row.szPart));
            continue;
        }
        if (WritePartition(i, row, pEntries[i]) != 0) return -1;
        updater_flash::ReportPartitionDone(kOp, i);
    }
    return 0;
}
