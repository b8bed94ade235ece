/*
 * Erases a whole MTD partition or a byte range of it; both open the device read-write and read its
 * geometry so that the range can be checked against info.size.
 */
#include <sys/ioctl.h>
#include <syslog.h>

#include <cerrno>

#include "mtd/mtd_device.h"

using platform_detail::UniqueFd;

namespace {

// One erase request covers [start, start + length); alignment to erase blocks is not checked here.
int EraseRange(int fd, const char* szDevice, uint32_t start, uint32_t length) {
    erase_info_user range{start, length};
    if (ioctl(fd, platform_detail::kMemErase, &range) < 0) {
        syslog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, errno);
        return -1;
    }
    return 0;
}

}  // namespace

int ZELMMTDErasePartition(const char* szDevice) {
    mtd_info_user info;
    UniqueFd fd = platform_detail::OpenMtdWithGeometry(__func__, szDevice, &info);
    if (!fd) return -1;
    // The whole partition runs from offset 0 through info.size.
    return EraseRange(fd.get(), szDevice, 0, info.size);
}

int ZELMMTDErasePartitionRange(const char* szDevice, uint32_t start, uint32_t length) {
    if (length == 0) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    mtd_info_user info;
    UniqueFd fd = platform_detail::OpenMtdWithGeometry(__func__, szDevice, &info);
    if (!fd) return -1;
    // In 64 bits: start + length must not wrap around to look inside.
    const uint64_t end = static_cast<uint64_t>(start) + length;
    // Example: with size 0x10000, start 0xF000 and length 0x2000, end is 0x11000 and the call is
    // refused; start 0xFFFFF000 with length 0x2000 would wrap to 0x1000 in 32 bits but is
    // 0x100001000 here.
    if (length > info.size || start >= info.size || end > info.size) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    return EraseRange(fd.get(), szDevice, start, length);
}
