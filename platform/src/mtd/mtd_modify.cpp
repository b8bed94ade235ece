/*
 * Sends the two non-standard MTD requests: one sets a partition's flash offset and size, the other
 * writes a FIS directory entry. Both check their pointers, open the device read-write and pass
 * their argument by address.
 */
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>

#include "mtd/mtd_device.h"

using platform_detail::UniqueFd;

int ZELMMTDModifyPartitionSize(const char* szDevice, uint32_t flashOffset, uint32_t size) {
    if (szDevice == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    UniqueFd fd = platform_detail::OpenMtdForWriting(__func__, szDevice);
    if (!fd) return -1;
    platform_detail::MtdPartitionWindow window{flashOffset, size};
    // The header asserts that this request number encodes the 8-byte size of MtdPartitionWindow.
    if (ioctl(fd.get(), platform_detail::kMemModifyPartSize, &window) < 0) {
        syslog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}

int ZELMMTDModifyFISEntry(const char* szDevice, const UPDT_FIS_ENTRY* pEntry) {
    if (szDevice == nullptr || pEntry == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    UniqueFd fd = platform_detail::OpenMtdForWriting(__func__, szDevice);
    if (!fd) return -1;
    // A local copy is passed, so ioctl's writable pointer never refers to the caller's const
    // entry.
    UPDT_FIS_ENTRY entry = *pEntry;
    if (ioctl(fd.get(), platform_detail::kMemModifyFisEntry, &entry) < 0) {
        syslog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__, szDevice, errno);
        return -1;
    }
    return 0;
}
