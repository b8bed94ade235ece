// The raw flash update: the static description of the flash, the plan of
// which partitions get a new image (with erase blocks moved between
// neighbours when an image outgrows its partition), the dumps taken before
// writing, the write itself with erase, copy and verify, and the rollback
// from the dumps.
//
// Everything here logs to the system log at error level and reports -1 (or
// NULL) on failure; nothing records the platform error state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mtd.h"
#include "updater/patch_info.h"

// A partition name and the device node that serves it.
struct UPDT_MTD_DEV {
    const char* szPart;
    const char* szDevice;
};

inline constexpr int kPatchTableRows = 32;
inline constexpr int kMtdPartitionCount = 6;

// The flash in flash order. Every row is required; the plan fills the rest.
inline constexpr UPDT_PATCH_INFO UPDT_MTD_PATCH_TABLE[kMtdPartitionCount] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0, 1},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0, 1},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0, 1},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0, 1},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0, 1},
};

// Ended by a pair of null pointers.
inline constexpr UPDT_MTD_DEV UPDT_MTD_DEV_TABLE[kMtdPartitionCount + 1] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},         {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},         {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"},
    {nullptr, nullptr},
};

inline constexpr char kMtdDirectoryDevice[] = "/dev/mtd5";
inline constexpr char kFlashBackupDir[] = "b@ckup";  // in the update directory

// The plan: rows 0 .. gcMtdPatchInfo - 1 in use, every row after them zero.
extern UPDT_PATCH_INFO gMtdPatchInfo[kPatchTableRows];
extern int gcMtdPatchInfo;
// The device table every lookup by partition name goes through.
extern UPDT_MTD_DEV gMtdDevTable[kMtdPartitionCount + 1];
// The device that holds the flash image directory; every record rewrite goes there.
extern const char* gszDevMtdPartition;
// Erase block size of the flash, set by UPDTInitPatchInfo.
extern uint32_t gEraseBlockSize;

// Loads the plan table (the six flash rows, the rest zeroed), the device
// table and gszDevMtdPartition from the static tables: the first thing the
// flash step does.
void UPDTLoadMtdTables();

// The device of a partition (names compared ignoring case), or NULL.
const char* SzUPDTGetDeviceByName(const char* szPart);

// Index of the first directory record named szPart (ignoring case), or -1.
int GetIdxByName(const char* szPart, const MTD_FIS_ENTRY* pEntries, int cEntries);

// 1 for the partitions that never move, resize or lend blocks, else 0.
int UPDTIsFixedPartition(const char* szPart);

// Runs "/usr/bin/cksum" on szPath and stores the first two words of its
// output, the CRC and the byte count, in szCrc and szSize (16 bytes each; a
// word that cannot be read or does not fit leaves its buffer as it was).
// -1 only when the program cannot be started.
int UPDTGetCksum(const char* szPath, char* szCrc, char* szSize);

// Builds the plan from the flash directory records: which rows are written,
// where they lie, their block balance. 0 or -1.
int UPDTInitPatchInfo(const MTD_FIS_ENTRY* pEntries, int cEntries);

// Moves erase blocks to the rows with a negative balance from the rows with
// the most to spare, then shifts and resizes the movable partitions to
// match. 0 or -1 (no donor left).
int ErrUPDTAdjustPartitionSize(UPDT_PATCH_INFO* pTable, int cRows);

// Dumps every partition of the directory into "b@ckup" of the update
// directory. 0 or -1.
int UPDTBackupOldPartition(const MTD_FIS_ENTRY* pEntries, int cEntries);

// Writes every planned row: geometry, erase, copy, verify (three attempts),
// directory record. 0 or -1.
int UPDTDoPatch(const MTD_FIS_ENTRY* pEntries, int cEntries);

// Streams szSrc onto szDevice in chunks of cbChunk bytes. 0 or -1; a length
// other than llExpected is only logged.
int UPDTCopyFile(const char* szSrc, const char* szDevice, int64_t llExpected, size_t cbChunk);

// Compares szSrc with the start of szDevice in chunks of cbChunk bytes. 0 or -1.
int UPDTVerifyFile(const char* szSrc, const char* szDevice, int64_t llExpected, size_t cbChunk);

// Restores every planned row from its dump, with its old geometry and
// directory record (pEntries: the directory as read before the update). 0 or -1.
int UPDTRollBack(const MTD_FIS_ENTRY* pEntries, int cEntries);
