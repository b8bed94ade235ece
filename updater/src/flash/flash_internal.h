// What the flash operations share: their log line shapes, the plan rows in
// use, names read from flash records, image paths, logged commands, the
// driver requests of both the write and the rollback, and the erase steps.
#pragma once

#include <strings.h>
#include <syslog.h>

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "updater/flash.h"
#include "updater/progress.h"

// "%s(%d): " lines: the operation's name and a line.
#define UPDT_LOG_OP(op, fmt, ...) syslog(LOG_ERR, "%s(%d): " fmt, (op), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
// "%s:%d(%s) " lines: the source name, a line and the operation's name.
#define UPDT_LOG_SRC_OP(op, fmt, ...) \
    syslog(LOG_ERR, "%s:%d(%s) " fmt, kSourceName, __LINE__, (op) __VA_OPT__(, ) __VA_ARGS__)

namespace updater_flash {

// The commands of the flash step are built in buffers of this size; one
// that does not fit is refused, never run cut short.
inline constexpr size_t kCommandSize = 256;

// A name for a log line, also when there is none.
inline const char* Printable(const char* sz) {
    return sz != nullptr ? sz : "(null)";
}

inline bool SameName(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The boot loader's row: it never lends blocks and is never moved.
inline bool IsBootLoader(const char* szPart) {
    return SameName(szPart, UPDT_MTD_PATCH_TABLE[0].szPart);
}

// A record's name as stored: zero-terminated within its 16 bytes, or all
// 16 bytes when the flash holds no terminator.
inline std::string RecordName(const MTD_FIS_ENTRY& entry) {
    return std::string(entry.szName, strnlen(entry.szName, sizeof(entry.szName)));
}

// The plan rows in use (a count outside the table reads as the table's bounds).
inline std::span<UPDT_PATCH_INFO> PlanRows() {
    const int count = gcMtdPatchInfo < 0 ? 0 : gcMtdPatchInfo > kPatchTableRows ? kPatchTableRows : gcMtdPatchInfo;
    return std::span<UPDT_PATCH_INFO>(gMtdPatchInfo, static_cast<size_t>(count));
}

// True when some row's image outgrows its partition.
inline bool NeedsRebalancing(std::span<const UPDT_PATCH_INFO> rows) {
    for (const UPDT_PATCH_INFO& row : rows) {
        if (row.balance < 0) return true;
    }
    return false;
}

// "%s/%s" of the update directory and a row's image file.
std::string ImagePath(const char* szFile);

// Logs a command that the shell helper refused to build.
void LogRefusedCommand(const char* szOp, int line);

// How an operation logs the commands it runs.
enum class CommandLog {
    kOperation,  // "%s(%d): command=[%s]" in the operation's name
    kSzCmd,      // "szCmd=[%s]"
};

// Logs szCmd as `log` says and runs it. 0 or -1.
int RunBuiltCommand(const char* szOp, int line, CommandLog log, const char* szCmd);

// Builds a command in a buffer of kCommandSize bytes, logs it in the name
// of szOp and runs it. 0 or -1.
template <typename... Values>
int RunLoggedCommand(const char* szOp, CommandLog log, KWORShellTemplate<sizeof...(Values)> tmpl,
                     const Values&... values) {
    char szCmd[kCommandSize];
    if (KWORCShellFormat(szCmd, sizeof(szCmd), tmpl, values...) < 0) {
        LogRefusedCommand(szOp, __LINE__);
        return -1;
    }
    return RunBuiltCommand(szOp, __LINE__, log, szCmd);
}

// Block arithmetic: the whole blocks of `bytes` rounded down, the blocks
// data of `bytes` needs (rounded up; 0 bytes need none), and the balance of
// a partition of `size` bytes holding data that needs neededBlocks.
inline uint64_t WholeBlocks(uint64_t bytes, uint32_t blockSize) {
    return bytes / blockSize;
}
inline uint64_t BlocksNeeded(uint64_t bytes, uint32_t blockSize) {
    return bytes / blockSize + (bytes % blockSize != 0 ? 1 : 0);
}
inline int32_t Balance(uint32_t size, uint64_t neededBlocks, uint32_t blockSize) {
    return static_cast<int32_t>(static_cast<int64_t>(WholeBlocks(size, blockSize)) -
                                static_cast<int64_t>(neededBlocks));
}

// Plans a row as the flash records it (not written); returns the blocks
// its recorded data needs, in blocks of gEraseBlockSize.
uint64_t PlanUnchanged(UPDT_PATCH_INFO& row, const MTD_FIS_ENTRY& record);
// Plans a row to receive its image of fileSize bytes; returns the blocks it needs.
uint64_t PlanWritten(UPDT_PATCH_INFO& row, const MTD_FIS_ENTRY& record, uint64_t fileSize);
// The size of the row's image file (szFile, relative to the current
// directory, which is the update directory), or -1 after the line
// "file [%s] not included in the patch package " in the name of szOp.
int64_t PlannedImageSize(const char* szOp, const UPDT_PATCH_INFO& row);
// The "PATCHINFO: " line of a planned row; szLabel names the partition
// field ("part" or "partition").
void LogPlannedRow(const char* szLabel, const UPDT_PATCH_INFO& row, uint64_t blocks);

// The driver requests the write and the rollback share, each logged in the
// name of szOp when it fails.
bool SetPartitionGeometry(const char* szOp, const char* szDevice, uint32_t flashOffset, uint32_t size);
bool UnlockPartition(const char* szOp, const char* szDevice);
// Rewrites the directory record of that name (cut to 15 characters) on gszDevMtdPartition.
bool RewriteDirectoryRecord(const char* szOp, std::string_view name, uint32_t flashOffset, uint32_t size,
                            uint32_t dataLength);

// True when the boot-loader image szFile (imageSize bytes), padded with 0xFF
// to the length of the first flash partition, has that partition's CRC.
// Logs the skip line when it does. When the two cannot be compared the
// image also counts as unchanged: the boot loader is only rewritten when it
// is known to differ.
bool BootLoaderImageUnchanged(const char* szFile, uint64_t imageSize);

inline constexpr uint32_t kEraseStep = 0x80000;  // 512 KiB: progress moves during long erases

enum class EraseOutcome {
    kErased,      // every step issued (a failed step is only logged: the verify catches it)
    kRetry,       // the partition cannot be cut into steps of this erase size
    kRowFailed,   // geometry unknown or erase blocks above one step: no attempt can succeed
};

// Erases the first `size` bytes of szDevice from offset 0: 512 KiB steps,
// then the rest in erase-block steps, adding 5 units per byte to the
// progress after every step. Logs in the name of szOp.
EraseOutcome EraseInSteps(const char* szOp, const char* szDevice, uint32_t size);

}  // namespace updater_flash
