// One row of a boot-media patch table: which partition receives which image
// file, where the partition lies and how large it is. The raw flash plan and
// the eMMC boot table share it.
#pragma once

#include <cstdint>

struct UPDT_PATCH_INFO {
    const char* szPart;   // partition name (flash directory record or boot-partition file)
    const char* szFile;   // image file, relative to the update directory
    uint32_t start;       // flash offset in bytes
    int32_t datalen;      // image bytes: the file's size when written, else what the flash records
    uint32_t size;        // partition size in bytes
    int32_t balance;      // whole erase blocks of the partition minus those datalen needs
    int32_t extra;        // erase blocks moved in (+) or out (-) by rebalancing
    int32_t fneedupdate;  // 1: the row is written
    int32_t fRequired;    // 1: the image must be in the package
};
