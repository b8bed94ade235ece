/*
 * Decides whether the system partition can hold a needed size plus 10240 KB of headroom. With RAID
 * support the size is the RAID device's block size in KB. Otherwise it is partition 1's sector
 * count on the system disk, halved into KB, except that an old layout counted as resizeable is
 * taken at the grown size. A size that cannot be read counts as not enough, so
 * UPDTCheckSysPartitionSize returns 0 both then and when the need does not fit.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <limits>

#include "platform/errors.h"
#include "platform/features.h"
#include "platform/partition.h"
#include "platform/unique_fd.h"
#include "updater/system_partition.h"

namespace {
constexpr char kSourceName[] = "updater";

constexpr char kRaidSysDevice[] = "/dev/md0";
constexpr char kSysDisk[] = "/dev/sda";
constexpr int64_t kSysPartitionHeadroomKB = 10240;
// The old layout that the installer grows: partition 1 of one of these
// sizes (sectors) with partition 3 starting past kOldLayoutLastStart; it
// then counts as the grown size.
constexpr uint64_t kResizeableOldLayoutSectors[] = {273042, 530082};
constexpr uint64_t kOldLayoutLastStart = 1333331;
constexpr uint64_t kResizeableSysPartitionKB = 361431;
constexpr uint64_t kSectorsPerKB = 2;

// KB of the RAID system device; false when it cannot be asked.
bool RaidPartitionKB(uint64_t* pKB) {
    const platform_detail::UniqueFd fd(open(kRaidSysDevice, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        KWOR_SYSLOG(LOG_ERR, "Failed to open [%s]", kRaidSysDevice);
        return false;
    }
    uint64_t bytes = 0;
    // BLKGETSIZE64 gives the device size in bytes, so the division below drops any partial KB.
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to ioctl get size [BLKGETSIZE64]");
        return false;
    }
    *pKB = bytes / 1024;
    return true;
}

bool DiskPartitionKB(uint64_t* pKB) {
    uint64_t start = 0;
    uint32_t id = 0;
    // A negative result is the failure report; otherwise it is partition 1's length in sectors.
    const int64_t sectors = RCPartitionConfigs(1, kSysDisk, &start, &id);
    if (sectors < 0) {
        KWOR_SYSLOG(LOG_ERR, "RCPartitionConfigs(/dev/sda1) failed");
        return false;
    }
    // The count is nonnegative here, so the cast keeps its value; 512-byte sectors halve into KB,
    // e.g. 1000000 sectors give 500000 KB.
    const uint64_t count = static_cast<uint64_t>(sectors);
    *pKB = UPDTIsSysPartitionResizeable(count) ? kResizeableSysPartitionKB : count / kSectorsPerKB;
    return true;
}

}  // namespace

int UPDTIsSysPartitionResizeable(uint64_t ullSectors) {
    uint64_t start = 0;
    uint32_t id = 0;
    if (RCPartitionConfigs(3, kSysDisk, &start, &id) < 0) {
        KWOR_SYSLOG(LOG_ERR, "RCPartitionConfigs(/dev/sda3) failed");
        return 0;
    }
    // A start equal to the limit still counts as the old layout.
    if (start <= kOldLayoutLastStart) {
        KWOR_SYSLOG(LOG_ERR, "System Partition is not resizeable. (%llu)", static_cast<unsigned long long>(start));
        return 0;
    }
    for (const uint64_t sectors : kResizeableOldLayoutSectors) {
        if (ullSectors == sectors) return 1;
    }
    return 0;
}

int UPDTCheckSysPartitionSize(int64_t llNeedKB) {
    uint64_t partitionKB = 0;
    if (!(KWORCConfSupportRaid() ? RaidPartitionKB(&partitionKB) : DiskPartitionKB(&partitionKB))) return 0;
    // A need so large that the headroom overflows never fits.
    const bool overflows = llNeedKB > std::numeric_limits<int64_t>::max() - kSysPartitionHeadroomKB;
    // E.g. a need of 500000 KB wants 510240 KB, which fits a partition of 600000 KB.
    const int64_t wanted = overflows ? std::numeric_limits<int64_t>::max() : llNeedKB + kSysPartitionHeadroomKB;
    // Bytes / 1024 always fits a signed 64-bit number.
    if (!overflows && wanted <= static_cast<int64_t>(partitionKB)) return 1;
    KWOR_SYSLOG(LOG_ERR, "System Partition is not sufficient. (%lu < %lld)", static_cast<unsigned long>(partitionKB),
                static_cast<long long>(wanted));
    return 0;
}
