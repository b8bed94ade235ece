// What the operations of the eight-partition flash share: the driver's
// layout requests, the device of each partition, the checks of the plan and
// records, and the unit arithmetic.
#pragma once

#include <sys/ioctl.h>

#include <array>
#include <cstdint>
#include <span>

#include "flash/flash_internal.h"

namespace updater_flash {

// The driver's layout requests, all sent to kMSysLayoutDevice.
inline constexpr unsigned long kMemGetPartitions = 0x80044D1A;  // {u32 size; u32 data length}[8]
inline constexpr unsigned long kMemFormatUnits = 0x40044D18;    // the unit count itself
inline constexpr unsigned long kMemSetPartitions = 0x40044D19;  // u32 units[8]
// The driver numbers them with a 32-bit word as their size, whatever the
// argument area holds.
static_assert(kMemGetPartitions == _IOR('M', 0x1A, uint32_t));
static_assert(kMemFormatUnits == _IOW('M', 0x18, uint32_t));
static_assert(kMemSetPartitions == _IOW('M', 0x19, uint32_t));

inline constexpr char kMSysLayoutDevice[] = "/dev/mtd0";
// Partition k lies on device k.
inline constexpr const char* kMSysDevices[kMSysPartitionCount] = {
    "/dev/mtd0", "/dev/mtd1", "/dev/mtd2", "/dev/mtd3", "/dev/mtd4", "/dev/mtd5", "/dev/mtd6", "/dev/mtd7",
};

// The answer of kMemGetPartitions: size and data length of each partition.
using MSysLayout = std::array<uint32_t, 2 * kMSysPartitionCount>;
// The argument of kMemSetPartitions: the units of each partition.
using MSysUnits = std::array<uint32_t, kMSysPartitionCount>;

// Eight rows, each named with 1 to 15 characters and no "/", no two names
// the same ignoring case: names that become record names and dump files.
bool RowsMakeMSysPlan(std::span<const UPDT_PATCH_INFO> rows);

// The plan table holds such eight rows, and pEntries the eight records of
// that plan, named as its rows in their order. Logs "parameter error "
// in the name of szOp when not.
bool MSysArgumentsValid(const char* szOp, const MTD_FIS_ENTRY* pEntries, int cEntries);

// Turns the driver's answer into eight records named after the plan rows,
// the offsets summed from the sizes. False (pEntries untouched) when the
// partitions together end beyond 32 bits.
bool RecordsFromLayout(const MSysLayout& layout, MTD_FIS_ENTRY* pEntries);

// Units a partition of `size` bytes takes.
inline uint32_t UnitsOf(uint32_t size) {
    return static_cast<uint32_t>(BlocksNeeded(size, kMSysUnitSize));
}

// "%s/%s/mtd_%s" of the update directory, "b@ckup" and the record's name.
std::string DumpPath(const MTD_FIS_ENTRY& record);

// Progress after partition i of a write or a rollback.
void ReportPartitionDone(const char* szOp, int i);

}  // namespace updater_flash
