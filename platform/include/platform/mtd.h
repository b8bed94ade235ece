// Raw flash access through the Linux MTD character devices ("/dev/mtd0" ..):
// the flash image directory, a partition's geometry, erasing, locking, and
// the flash driver's two extensions that move or resize a partition and
// rewrite one directory record.
//
// Every function opens its device, issues its requests and closes it again.
// Failures return -1 after one line in the system log at error level; these
// functions never record anything in the error state.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The records below are the flash's own little-endian layout, read and
// passed to the driver as they are.
static_assert(std::endian::native == std::endian::little, "flash records are little-endian");

// One record of the flash image directory (the boot loader's FIS directory):
// an array of these from offset 0 of the directory partition, ended by the
// first record whose first byte is 0xFF (erased flash).
struct MTD_FIS_ENTRY {
    char szName[16];  // zero-terminated within the 16 bytes
    uint32_t flashOffset;
    uint32_t loadAddress;
    uint32_t size;  // partition size in bytes
    uint32_t entryPoint;
    uint32_t dataLength;  // bytes of image data in the partition
    uint8_t padding[212];
    uint32_t descriptorChecksum;
    uint32_t imageChecksum;
};

static_assert(sizeof(MTD_FIS_ENTRY) == 256);
static_assert(offsetof(MTD_FIS_ENTRY, flashOffset) == 16);
static_assert(offsetof(MTD_FIS_ENTRY, loadAddress) == 20);
static_assert(offsetof(MTD_FIS_ENTRY, size) == 24);
static_assert(offsetof(MTD_FIS_ENTRY, entryPoint) == 28);
static_assert(offsetof(MTD_FIS_ENTRY, dataLength) == 32);
static_assert(offsetof(MTD_FIS_ENTRY, descriptorChecksum) == 248);
static_assert(offsetof(MTD_FIS_ENTRY, imageChecksum) == 252);

// The argument of the driver's directory rewrite: the record named szName
// receives these flash offset, size and data length.
struct UPDT_FIS_ENTRY {
    char szName[16];  // at most 15 characters, zero-filled
    uint32_t flashOffset;
    uint32_t size;
    uint32_t dataLength;
};

static_assert(sizeof(UPDT_FIS_ENTRY) == 28);
static_assert(offsetof(UPDT_FIS_ENTRY, flashOffset) == 16);
static_assert(offsetof(UPDT_FIS_ENTRY, size) == 20);
static_assert(offsetof(UPDT_FIS_ENTRY, dataLength) == 24);

// Reads the directory from the start of szDevice. Counts only (pEntries
// NULL, cbEntries 0) or also copies the records into pEntries (cbEntries
// bytes, above 0). Returns the number of records before the end record and
// stores 256 x that number in *pcbDirectory; -1 on failure, also when the
// records do not fit pEntries (those that fit are copied).
int ZELMMTDGetPartitionInfo(const char* szDevice, MTD_FIS_ENTRY* pEntries, int cbEntries, int* pcbDirectory);

// Fills pInfo (cbInfo >= 32 bytes, zeroed first) with the kernel's
// mtd_info_user of the device, opened read-only. 0 or -1.
int ZELMMTDGetDeviceInfo(const char* szDevice, void* pInfo, size_t cbInfo);

// Erases the whole partition. 0 or -1.
int ZELMMTDErasePartition(const char* szDevice);

// Erases length bytes from start; a range not inside the partition, or a
// length of 0, is refused. Alignment is the driver's to check. 0 or -1.
int ZELMMTDErasePartitionRange(const char* szDevice, uint32_t start, uint32_t length);

// Locks the whole partition when lock is 1, unlocks it for any other value. 0 or -1.
int ZELMMTDILock(const char* szDevice, int lock);
int ZELMMTDUnlock(const char* szDevice);

// Driver extension: gives the partition of this device node a new flash
// offset and size. 0 or -1.
int ZELMMTDModifyPartitionSize(const char* szDevice, uint32_t flashOffset, uint32_t size);

// Driver extension: rewrites the directory record named pEntry->szName;
// sent to the device that holds the directory. 0 or -1.
int ZELMMTDModifyFISEntry(const char* szDevice, const UPDT_FIS_ENTRY* pEntry);
