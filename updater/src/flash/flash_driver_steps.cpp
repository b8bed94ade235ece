/*
 * Wraps three MTD driver requests (partition geometry, unlocking and the flash directory record)
 * so that each returns true on success and logs a failure in the caller's operation name.
 */
#include "flash/flash_internal.h"

namespace updater_flash {

bool SetPartitionGeometry(const char* szOp, const char* szDevice, uint32_t flashOffset, uint32_t size) {
    if (ZELMMTDModifyPartitionSize(szDevice, flashOffset, size) == 0) return true;
    syslog(LOG_ERR, "%s: ZELMMTDModifyPartitionSize() fail", szOp);
    return false;
}

bool UnlockPartition(const char* szOp, const char* szDevice) {
    if (ZELMMTDUnlock(szDevice) == 0) return true;
    syslog(LOG_ERR, "%s: unlock [%s] fail", szOp, szDevice);
    return false;
}

bool RewriteDirectoryRecord(const char* szOp, std::string_view name, uint32_t flashOffset, uint32_t size,
                            uint32_t dataLength) {
    // Zero-initialised, with the name copied one byte short of the field, so the name stays
    // terminated even when cut.
    UPDT_FIS_ENTRY entry{};
    name.copy(entry.szName, sizeof(entry.szName) - 1);
    entry.flashOffset = flashOffset;
    entry.size = size;
    entry.dataLength = dataLength;
    if (ZELMMTDModifyFISEntry(gszDevMtdPartition, &entry) == 0) return true;
    syslog(LOG_ERR, "%s: ZELMMTDModifyFISEntry() fail", szOp);
    return false;
}

}  // namespace updater_flash
