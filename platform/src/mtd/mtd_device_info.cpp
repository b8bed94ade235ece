/*
 * Copies an MTD device's geometry, read with MEMGETINFO through a read-only descriptor, into a
 * caller buffer of at least sizeof(mtd_info_user) bytes.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "mtd/mtd_device.h"

using platform_detail::UniqueFd;

int ZELMMTDGetDeviceInfo(const char* szDevice, void* pInfo, size_t cbInfo) {
    if (szDevice == nullptr || pInfo == nullptr || cbInfo < sizeof(mtd_info_user)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // The buffer is zeroed before anything can fail, so every later error leaves zeros, and bytes
    // past the structure stay zero.
    std::memset(pInfo, 0, cbInfo);
    UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    mtd_info_user info{};
    if (ioctl(fd.get(), platform_detail::kMemGetInfo, &info) < 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    std::memcpy(pInfo, &info, sizeof(info));
    return 0;
}
