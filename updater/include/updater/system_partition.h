// The system partition: mounting it at "/tmpRoot" for a look at the system
// on disk, unmounting, and whether it has room for an extracted system.
#pragma once

#include <cstdint>

inline constexpr char kTmpRoot[] = "/tmpRoot";

// Mounts szDevPath at "/tmpRoot" (created when missing) unless it is mounted
// there already: 0, or the exit status of the command that failed.
int UPDTMountRoot(const char* szDevPath);

// Unmounts szPath, forced in a network install, recursively otherwise; the
// command's exit status. Logs nothing: callers ignore it.
int UPDTUmount(const char* szPath);

// 1 when the system partition holds llNeedKB plus its headroom, else 0.
int UPDTCheckSysPartitionSize(int64_t llNeedKB);

// 1 when partition 1 of "/dev/sda" (ullSectors long) is the old layout that
// the installer grows, else 0.
int UPDTIsSysPartitionResizeable(uint64_t ullSectors);
