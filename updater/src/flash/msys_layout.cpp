/*
 * Talks to the eight-partition flash driver through its layout device. One request reads each
 * partition's size and data length and turns them into directory records. The other formats the
 * flash and then gives each partition its unit count. Each call opens the device itself, and
 * UniqueFd closes it on return. A failed open or request logs errno and returns -1.
 */
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "flash/msys_internal.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kGetOp[] = "UPDTMSysGetPartitionInfo";
constexpr char kFormatOp[] = "UPDTMSysFormat";

}  // namespace

int UPDTMSysGetPartitionInfo(MTD_FIS_ENTRY* pEntries) {
    // The records are named after the plan rows, so the shared table must already hold a valid
    // eight-row plan.
    if (pEntries == nullptr || gcMtdPatchInfo != kMSysPartitionCount ||
        !updater_flash::RowsMakeMSysPlan(updater_flash::PlanRows())) {
        UPDT_LOG_OP(kGetOp, "parameter error ");
        return -1;
    }
    const platform_detail::UniqueFd fd(open(updater_flash::kMSysLayoutDevice, O_RDWR | O_CLOEXEC));
    if (!fd) {
        UPDT_LOG_OP(kGetOp, "fail to open /dev/mtd0, errno = %d", errno);
        return -1;
    }
    updater_flash::MSysLayout layout{};
    if (ioctl(fd.get(), updater_flash::kMemGetPartitions, layout.data()) < 0) {
        UPDT_LOG_OP(kGetOp, "fail to get partition information, errno = %d", errno);
        return -1;
    }
    // pEntries is written only when every partition ends within 32 bits; otherwise the caller's
    // records stay untouched.
    if (!updater_flash::RecordsFromLayout(layout, pEntries)) {
        UPDT_LOG_OP(kGetOp, "the partitions end beyond 32 bits");
        return -1;
    }
    return kMSysPartitionCount;
}

int UPDTMSysFormat(const uint32_t* pBlocks, int cBlocks) {
    if (pBlocks == nullptr || cBlocks != kMSysPartitionCount) {
        UPDT_LOG_OP(kFormatOp, "parameter error");
        return -1;
    }
    const platform_detail::UniqueFd fd(open(updater_flash::kMSysLayoutDevice, O_RDWR | O_CLOEXEC));
    if (!fd) {
        UPDT_LOG_OP(kFormatOp, "failed to open /dev/mtd0, errno = %d", errno);
        return -1;
    }
    // The format request carries the unit count itself as its argument, not a pointer to it.
    if (ioctl(fd.get(), updater_flash::kMemFormatUnits, static_cast<unsigned long>(kMSysFlashUnits)) < 0) {
        UPDT_LOG_OP(kFormatOp, "failed to format, errno = %d", errno);
        return -1;
    }
    updater_flash::MSysUnits units{};
    // cBlocks was checked to be eight, so exactly eight entries are read from pBlocks.
    std::copy(pBlocks, pBlocks + kMSysPartitionCount, units.begin());
    if (ioctl(fd.get(), updater_flash::kMemSetPartitions, units.data()) < 0) {
        UPDT_LOG_OP(kFormatOp, "failed to partition, errno = %d", errno);
        return -1;
    }
    return 0;
}
