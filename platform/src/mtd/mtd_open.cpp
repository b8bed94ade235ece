/*
 * Opens MTD devices read-write for the operations that change them and logs each failure under the
 * caller's function name; the geometry variant also runs MEMGETINFO on the new descriptor.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>

#include "mtd/mtd_device.h"

namespace platform_detail {

UniqueFd OpenMtdForWriting(const char* szFunc, const char* szDevice) {
    UniqueFd fd(open(szDevice, O_RDWR | O_CLOEXEC));
    if (!fd) syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", szFunc, __LINE__, szDevice, errno);
    return fd;
}

UniqueFd OpenMtdWithGeometry(const char* szFunc, const char* szDevice, mtd_info_user* info) {
    if (szDevice == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", szFunc, __LINE__);
        return UniqueFd();
    }
    UniqueFd fd = OpenMtdForWriting(szFunc, szDevice);
    if (!fd) return fd;
    *info = {};
    if (ioctl(fd.get(), kMemGetInfo, info) < 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", szFunc, __LINE__, szDevice, errno);
        // The opened descriptor is closed when fd goes out of scope; the caller gets an empty one.
        return UniqueFd();
    }
    return fd;
}

}  // namespace platform_detail
