/*
 * Maps partition names to what the other flash code needs: a device path from gMtdDevTable, an
 * index among the directory records, or whether the name is one of three partitions that never
 * move. Every match goes through SameName. The first two lookups log the name and fail on a null
 * argument or an unknown name.
 */
#include "flash/flash_internal.h"

using updater_flash::RecordName;
using updater_flash::SameName;

const char* SzUPDTGetDeviceByName(const char* szPart) {
    if (szPart == nullptr) {
        UPDT_LOG_OP(__func__, "parameter error");
        return nullptr;
    }
    // The scan stops at the first row with a null szPart, so the device table must end with such a
    // row.
    for (const UPDT_MTD_DEV* dev = gMtdDevTable; dev->szPart != nullptr; ++dev) {
        if (SameName(dev->szPart, szPart)) return dev->szDevice;
    }
    UPDT_LOG_OP(__func__, "unknown partition name [%s]", szPart);
    return nullptr;
}

int GetIdxByName(const char* szPart, const MTD_FIS_ENTRY* pEntries, int cEntries) {
    if (szPart == nullptr || pEntries == nullptr) {
        UPDT_LOG_OP(__func__, "parameter error");
        return -1;
    }
    for (int i = 0; i < cEntries; ++i) {
        if (SameName(RecordName(pEntries[i]).c_str(), szPart)) return i;
    }
    UPDT_LOG_OP(__func__, "unknown partition name [%s]", szPart);
    return -1;
}

int UPDTIsFixedPartition(const char* szPart) {
    // These partitions never lend blocks or shift when sizes are rebalanced.
    static constexpr const char* kFixed[] = {"vendor", "RedBoot Config", "FIS Directory"};
    for (const char* fixed : kFixed) {
        if (SameName(fixed, szPart)) return 1;
    }
    return 0;
}
