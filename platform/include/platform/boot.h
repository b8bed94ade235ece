// The boot and system devices: the system partition's block device, whether
// the boot device has boot partitions of its own, and the boot lock, a
// system-wide System V semaphore that serialises the programs mounting the
// boot partitions, with the mounting and putting away of those partitions.
//
// Nothing here records an error in the error state; failures are system-log
// lines at error level and the results below.
#pragma once

#include <cstddef>

inline constexpr int kBootSemKey = 0x09335808;
inline constexpr char kBootPartitionDevice[] = "/dev/zelmboot2";
inline constexpr char kBootPartitionMountPoint[] = "/tmp/bootmnt";
inline constexpr char kBootEfiDevice[] = "/dev/zelmboot1";
inline constexpr char kBootEfiMountPoint[] = "/boot/efi";

// Writes "/dev/md0" (RAID systems) or "/dev/sda1" into szDevPath (cbDevPath
// bytes) and returns 0. A NULL buffer or a size of 0: -1. A path that does
// not fit: buffer emptied, -1 (a cut path would name another device).
int ZELMDiskSysDevicePathGet(char* szDevPath, size_t cbDevPath);

// 0: the boot device of this system has no boot partitions of its own.
int ZELMBootIsZelmboot();

// The boot lock's semaphore set, created with value 1 by its first user:
// 1 with the id stored, or 0.
int ZELMBootSemGet(int* pSemId);

// Takes the boot lock, waiting while another process holds it (signals
// caught meanwhile do not end the wait); 1, or 0 when it was not taken.
int ZELMBootSemAcquire();

// Gives back one take of this process; 1, or 0 when nothing was given back,
// also when this process holds no take (the semaphore is then left alone).
int ZELMBootSemSignal();

// ZELMBootSemSignal with its failure only logged; always 1.
int ZELMBootSemRelease();

// Creates szMountPoint and mounts szDevice there as ext2, else as vfat;
// 0 or -1 (a busy mount point or device without a log line).
int ZELMBootDeviceMount(const char* szDevice, const char* szMountPoint);

// writable 1: takes the boot lock and mounts szDevice (NULL for
// "/dev/zelmboot2") at "/tmp/bootmnt"; the caller holds the lock until its
// call with another value, which unmounts "/tmp/bootmnt" and gives the lock
// back. 0 or -1; a failed mount gives the lock back at once.
int ZELMBootPartitionAccess(const char* szDevice, int writable);

// Mounts the boot partition for use (lock held) / puts it away (lock given back).
int ZELMBootPartitionUnlock();
int ZELMBootPartitionLock();

// The same for "/dev/zelmboot1" at "/boot/efi".
int ZELMBootEfiAccess(int writable);
