/*
 * Checks and loads plans for the eight-partition flash and derives what other code needs from
 * them: records built from the driver's layout, dump paths and per-partition progress. Names are
 * checked so they can serve as record names and file names. UPDTLoadMSysTables copies a checked
 * plan into the shared tables and maps partition k to device k. Planning, writing and rollback all
 * depend on these eight rows.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "flash/msys_internal.h"
#include "updater/settings.h"

namespace updater_flash {

namespace {

// One byte short of the record's name field, so a copied name into a zeroed record always ends
// with a NUL.
constexpr size_t kMaxNameLength = sizeof(MTD_FIS_ENTRY::szName) - 1;
constexpr int kFirstProgress = 65;
constexpr int kProgressPerPartition = 5;

bool NameUsable(const char* szName) {
    if (szName == nullptr) return false;
    // strnlen stops one past the limit, so an overlong name is caught without reading it whole,
    // and strchr runs only once the length has passed.
    const size_t length = strnlen(szName, kMaxNameLength + 1);
    return length > 0 && length <= kMaxNameLength && std::strchr(szName, '/') == nullptr;
}

}  // namespace

bool RowsMakeMSysPlan(std::span<const UPDT_PATCH_INFO> rows) {
    if (rows.size() != kMSysPartitionCount) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!NameUsable(rows[i].szPart)) return false;
        // Each name is compared with all names before it, so any two rows that SameName matches
        // make the plan invalid.
        for (size_t j = 0; j < i; ++j) {
            if (SameName(rows[i].szPart, rows[j].szPart)) return false;
        }
    }
    return true;
}

bool MSysArgumentsValid(const char* szOp, const MTD_FIS_ENTRY* pEntries, int cEntries) {
    bool valid = gcMtdPatchInfo == kMSysPartitionCount && RowsMakeMSysPlan(PlanRows()) && pEntries != nullptr &&
                 cEntries == kMSysPartitionCount;
    // Records must follow the plan's order, with record i named as row i.
    for (int i = 0; valid && i < cEntries; ++i) {
        valid = SameName(RecordName(pEntries[i]).c_str(), gMtdPatchInfo[i].szPart);
    }
    if (!valid) UPDT_LOG_OP(szOp, "parameter error ");
    return valid;
}

bool RecordsFromLayout(const MSysLayout& layout, MTD_FIS_ENTRY* pEntries) {
    MTD_FIS_ENTRY records[kMSysPartitionCount] = {};
    uint64_t offset = 0;
    for (int k = 0; k < kMSysPartitionCount; ++k) {
        MTD_FIS_ENTRY& record = records[k];
        std::strncpy(record.szName, gMtdPatchInfo[k].szPart, kMaxNameLength);
        // Offsets are the running sum of the sizes. With sizes 0x20000 and 0x40000, the second
        // record starts at 0x20000 and the third at 0x60000.
        record.flashOffset = static_cast<uint32_t>(offset);
        record.size = layout[2 * k];
        record.dataLength = layout[2 * k + 1];
        offset += record.size;
        // The check follows each addition, so an end past 32 bits fails before any record is
        // copied out.
        if (offset > UINT32_MAX) return false;
    }
    std::copy(std::begin(records), std::end(records), pEntries);
    return true;
}

std::string DumpPath(const MTD_FIS_ENTRY& record) {
    return std::string(gszUpdaterDir) + "/" + kFlashBackupDir + "/mtd_" + RecordName(record);
}

void ReportPartitionDone(const char* szOp, int i) {
    // Partition i reports 65 + 5 × i, which runs from 65 for the first partition to 100 for the
    // eighth.
    UPDTSetProgress('P', kFirstProgress + kProgressPerPartition * i);
    syslog(LOG_ERR, "%s: Finish updating [%s]", szOp, Printable(gMtdPatchInfo[i].szPart));
}

}  // namespace updater_flash

int UPDTLoadMSysTables(const UPDT_PATCH_INFO* pRows, int cRows) {
    // The plan is checked before anything is cleared, so a bad plan leaves the shared tables as
    // they were. RowsMakeMSysPlan also requires exactly eight rows.
    if (pRows == nullptr || cRows < 0 ||
        !updater_flash::RowsMakeMSysPlan(std::span<const UPDT_PATCH_INFO>(pRows, static_cast<size_t>(cRows)))) {
        UPDT_LOG_OP("UPDTLoadMSysTables", "parameter error ");
        return -1;
    }
    std::fill(std::begin(gMtdPatchInfo), std::end(gMtdPatchInfo), UPDT_PATCH_INFO{});
    std::copy(pRows, pRows + kMSysPartitionCount, gMtdPatchInfo);
    gcMtdPatchInfo = kMSysPartitionCount;
    std::fill(std::begin(gMtdDevTable), std::end(gMtdDevTable), UPDT_MTD_DEV{});
    for (int k = 0; k < kMSysPartitionCount; ++k) {
        // Partition k is paired with device k, matching the driver's numbering.
        gMtdDevTable[k] = {pRows[k].szPart, updater_flash::kMSysDevices[k]};
    }
    return 0;
}
