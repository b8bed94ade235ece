/*
 * Writes the system device path into the caller's buffer. That is the RAID device when RAID is
 * supported, otherwise "/dev/sda1". A path that does not fit whole is refused.
 */
#include <syslog.h>

#include <cstdio>

#include "platform/boot.h"
#include "platform/errors.h"
#include "platform/features.h"

namespace {
constexpr char kSourceName[] = "disk_sys_device_path_get";

constexpr char kRaidDevice[] = "/dev/md0";
constexpr char kDevDir[] = "/dev";
constexpr char kDiskPrefix[] = "sd";
}  // namespace

int ZELMDiskSysDevicePathGet(char* szDevPath, size_t cbDevPath) {
    // This is asked before the arguments are checked, so the configuration is read even when the
    // call fails.
    const bool raid = KWORCConfSupportRaid() != 0;
    if (szDevPath == nullptr || cbDevPath == 0) {
        KWOR_SYSLOG(LOG_ERR, "out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    // snprintf returns the full length: "/dev/sda1" gives 9, so a 9-byte buffer is refused and a
    // 10-byte one fits.
    const int length = raid ? std::snprintf(szDevPath, cbDevPath, "%s", kRaidDevice)
                            : std::snprintf(szDevPath, cbDevPath, "%s/%sa1", kDevDir, kDiskPrefix);
    // A cut path names another device ("/dev/sda" for "/dev/sda1").
    if (length < 0 || static_cast<size_t>(length) >= cbDevPath) {
        // Cleared so the caller never sees a cut path.
        szDevPath[0] = '\0';
        KWOR_SYSLOG(LOG_ERR, "system device path does not fit in %zu bytes", cbDevPath);
        return -1;
    }
    return 0;
}
