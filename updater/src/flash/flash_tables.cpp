/*
 * Holds the shared plan, device and erase block tables, plus helpers that build image paths and
 * run logged commands. UPDTLoadMtdTables resets the tables to the built-in directory flash layout.
 * It must run before any lookup or planning, since those read these tables.
 */
#include <algorithm>
#include <iterator>

#include "flash/flash_internal.h"
#include "updater/settings.h"

UPDT_PATCH_INFO gMtdPatchInfo[kPatchTableRows] = {};
int gcMtdPatchInfo = 0;
UPDT_MTD_DEV gMtdDevTable[kMtdDevTableSize] = {};
const char* gszDevMtdPartition = kMtdDirectoryDevice;
uint32_t gEraseBlockSize = 0;

void UPDTLoadMtdTables() {
    gszDevMtdPartition = kMtdDirectoryDevice;
    // Clearing first leaves every row past the copied ones zeroed, with null names.
    std::fill(std::begin(gMtdPatchInfo), std::end(gMtdPatchInfo), UPDT_PATCH_INFO{});
    std::copy(std::begin(UPDT_MTD_PATCH_TABLE), std::end(UPDT_MTD_PATCH_TABLE), gMtdPatchInfo);
    gcMtdPatchInfo = kMtdPartitionCount;
    std::fill(std::begin(gMtdDevTable), std::end(gMtdDevTable), UPDT_MTD_DEV{});
    std::copy(std::begin(UPDT_MTD_DEV_TABLE), std::end(UPDT_MTD_DEV_TABLE), gMtdDevTable);
}

namespace updater_flash {

std::string ImagePath(const char* szFile) {
    std::string path = gszUpdaterDir;
    path += '/';
    // A null file name yields just the update directory followed by '/'.
    path += szFile != nullptr ? szFile : "";
    return path;
}

void LogRefusedCommand(const char* szOp, int line) {
    syslog(LOG_ERR, "%s(%d): command refused: too long for its buffer or holding a NUL byte", szOp, line);
}

int RunBuiltCommand(const char* szOp, int line, CommandLog log, const char* szCmd) {
    if (log == CommandLog::kSzCmd) {
        syslog(LOG_ERR, "szCmd=[%s]", szCmd);
    } else {
        syslog(LOG_ERR, "%s(%d): command=[%s]", szOp, line, szCmd);
    }
    // The caller's CommandLog value only chooses the log format; UPDTExecute's result is returned
    // unchanged.
    return UPDTExecute(szCmd);
}

}  // namespace updater_flash
