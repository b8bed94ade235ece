// What the flash operations share: the MTD request numbers and opening a
// device the way every operation logs it.
#pragma once

#include <mtd/mtd-user.h>
#include <sys/ioctl.h>

#include <cstdint>

#include "platform/mtd.h"
#include "platform/unique_fd.h"

namespace platform_detail {

// The requests as the appliance's kernel numbers them ('M', number, size).
inline constexpr unsigned long kMemGetInfo = 0x80204D01;         // mtd_info_user, read
inline constexpr unsigned long kMemErase = 0x40084D02;           // erase_info_user
inline constexpr unsigned long kMemLock = 0x40084D05;            // erase_info_user
inline constexpr unsigned long kMemUnlock = 0x40084D06;          // erase_info_user
inline constexpr unsigned long kMemModifyPartSize = 0x40084D16;  // MtdPartitionWindow
inline constexpr unsigned long kMemModifyFisEntry = 0x401C4D17;  // UPDT_FIS_ENTRY

// The standard ones are this machine's kernel ABI too.
static_assert(kMemGetInfo == MEMGETINFO);
static_assert(kMemErase == MEMERASE);
static_assert(kMemLock == MEMLOCK);
static_assert(kMemUnlock == MEMUNLOCK);
static_assert(sizeof(mtd_info_user) == 32);

// The argument of kMemModifyPartSize.
struct MtdPartitionWindow {
    uint32_t flashOffset;
    uint32_t size;
};

// The extensions' numbers follow the same encoding of direction, type,
// number and argument size.
static_assert(kMemModifyPartSize == _IOW('M', 0x16, MtdPartitionWindow));
static_assert(kMemModifyFisEntry == _IOW('M', 0x17, UPDT_FIS_ENTRY));

// Opens szDevice read-write; a failure is logged in the name of szFunc.
UniqueFd OpenMtdForWriting(const char* szFunc, const char* szDevice);

// Opens szDevice read-write and reads its geometry into *info; a NULL
// device is a parameter error. A failure is logged in the name of szFunc and
// gives an empty descriptor.
UniqueFd OpenMtdWithGeometry(const char* szFunc, const char* szDevice, mtd_info_user* info);

}  // namespace platform_detail
