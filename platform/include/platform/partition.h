// Partition geometry of a disk, as the partition-table tool reports it.
#pragma once

#include <cstdint>

// Size in 512-byte sectors of partition nPart of szDisk ("/dev/sda" or
// "sda"), or -1. The start sector and the type id are written only on success.
int64_t RCPartitionConfigs(int nPart, const char* szDisk, uint64_t* pullStart, uint32_t* pulId);
