/*
 * Locks or unlocks an entire MTD device, from offset 0 to its reported size.
 */
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>

#include "mtd/mtd_device.h"

using platform_detail::UniqueFd;

int ZELMMTDILock(const char* szDevice, int lock) {
    mtd_info_user info;
    UniqueFd fd = platform_detail::OpenMtdWithGeometry(__func__, szDevice, &info);
    if (!fd) return -1;
    erase_info_user whole{0, info.size};
    // Only lock == 1 locks; any other value, 0 included, unlocks.
    const unsigned long request = lock == 1 ? platform_detail::kMemLock : platform_detail::kMemUnlock;
    if (ioctl(fd.get(), request, &whole) < 0) {
        syslog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}

int ZELMMTDUnlock(const char* szDevice) {
    return ZELMMTDILock(szDevice, 0);
}
