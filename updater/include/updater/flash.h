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
// The eight-partition flash: a driver that lays the flash out itself in
// eight partitions of whole units.
inline constexpr int kMSysPartitionCount = 8;
inline constexpr uint32_t kMSysUnitSize = 16384;
inline constexpr uint32_t kMSysFlashUnits = 967;
// Room for the pairs of either flash and the end pair.
inline constexpr int kMtdDevTableSize = kMSysPartitionCount + 1;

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
// The device table every lookup by partition name goes through; the pairs
// in use are followed by null pairs.
extern UPDT_MTD_DEV gMtdDevTable[kMtdDevTableSize];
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

// ---- The eight-partition flash ----
//
// The flash driver lays the flash out itself in eight partitions of whole
// 16 KiB units, "/dev/mtd0".."/dev/mtd7", and takes its layout requests on
// "/dev/mtd0". The same plan table, rebalancer, dumps ("b@ckup") and
// progress serve it; the order is: load the tables, read the layout, plan,
// dump (UPDTBackupOldPartition), write, and roll back on failure.
//
// Every operation that reads the plan refuses ("parameter error", -1) a
// plan other than eight rows named distinctly (ignoring case) with at most
// 15 characters and no "/", and records other than the eight of that plan
// in its order.

// Loads the caller's eight rows into the plan table (count 8, the rest
// zeroed) and the device table ("/dev/mtd0".."/dev/mtd7" under the rows'
// names). The rows' strings must outlive the plan. 0, or -1 for rows that
// do not make a plan as above (the tables are then left as they were).
int UPDTLoadMSysTables(const UPDT_PATCH_INFO* pRows, int cRows);

// Reads the layout into pEntries (eight records, named after the plan
// rows; only name, flash offset, size and data length set). 8 or -1.
int UPDTMSysGetPartitionInfo(MTD_FIS_ENTRY* pEntries);

// Plans the eight rows against the records, paired by position: a present
// image is written; the rows together may need at most 967 units. 0 or -1.
int UPDTMSysInitPatchInfo(const MTD_FIS_ENTRY* pEntries, int cEntries);

// Re-formats the flash into 967 units and lays out the eight partitions
// with these unit counts (cBlocks must be 8). 0 or -1.
int UPDTMSysFormat(const uint32_t* pBlocks, int cBlocks);

// Writes the plan with dd; when an image does not fit, rebalances and
// re-formats first, and then rewrites every partition from its image or
// its dump. *pfFormatted is set to 1 before the flash is re-formatted, so
// the rollback knows the layout may have changed. 0 or -1.
int UPDTMSysDoPatch(const MTD_FIS_ENTRY* pEntries, int cEntries, int* pfFormatted);

// Puts every partition back from its dump (pEntries: the layout as read
// before the update), re-formatting to the old layout first when
// fFormatted is 1. 0 or -1.
int UPDTMSysRollBack(const MTD_FIS_ENTRY* pEntries, int cEntries, int fFormatted);
