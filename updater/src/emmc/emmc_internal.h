// What the eMMC operations share: the command buffer, the rows in use,
// paths on the boot partition and in the backup, and the test that a file
// system is mounted where the boot partition should be.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "updater/emmc.h"

namespace updater_emmc {

// Commands are built in buffers of this size; one that does not fit is
// refused, never run cut short.
inline constexpr size_t kCommandSize = 4096;

inline constexpr char kListName[] = "checksum.zelm";

// The rows given (none for a NULL table or a count below 1).
inline std::span<UPDT_PATCH_INFO> Rows(UPDT_PATCH_INFO* pTable, int count) {
    if (pTable == nullptr || count < 1) return {};
    return {pTable, static_cast<size_t>(count)};
}

// "/tmp/bootmnt/<name>".
std::string BootPath(std::string_view name);

// "<volume>/zelmb@ckup", and a file in it.
std::string BackupDir();
std::string BackupPath(std::string_view name);

// True when a file system is mounted at "/tmp/bootmnt"; otherwise logs for
// szOp and gives false: the bare directory is not the boot partition.
bool BootPartitionMounted(const char* szOp);

// The exit code of a wait status from system(), -1 when the shell did not run
// it to its end.
int ExitCode(int status);

}  // namespace updater_emmc

namespace updater_emmc {

// Copies "/tmp/bootmnt/<name>" to the backup, whole or not at all: an
// earlier backup of that name is removed first, the copy goes to a partial
// file that takes the name only when complete. 0 or -1; szCmd keeps the
// command for the log.
int BackUpFile(std::string_view name, char* szCmd, size_t cbCmd);

}  // namespace updater_emmc
