// Volumes: the storage manager's volume table "/run/zelmstorage/volumetab",
// the volume records built from it with the figures of each mounted file
// system, and the parsers of volume paths.
#pragma once

#include <cstdint>
#include <memory>

// Row states.
enum : int {
    VOLUME_NOT_CRASHED = 1,
    VOLUME_CRASHED = 2,       // status column "crashed"
    VOLUME_NOT_BUILDING = 1,
    VOLUME_BUILDING = 2,      // task column "building"
};

// Locations: bits, so that a mask selects rows of several.
enum : int {
    VOLUME_LOC_INTERNAL = 0x1,  // "loc-internal"
    VOLUME_LOC_EUNIT = 0x2,     // "loc-eunit"
    VOLUME_LOC_USB = 0x4,       // "loc-usb"
    VOLUME_LOC_ESATA = 0x8,     // "loc-esata"
};

// Container types.
enum : int {
    VOLUME_CNR_CROSS = 1,     // "cnr-cross"
    VOLUME_CNR_INTERNAL = 2,  // "cnr-internal"
    VOLUME_CNR_EUNIT = 4,     // "cnr-eunit"
    VOLUME_CNR_OTHER = 8,     // any other text
};

// Kinds of volume paths (VOLUME_PATH_INFO and VOLUME_ROOT_INFO types).
enum : int {
    VOLUME_TYPE_INTERNAL = 1,   // "/volume"
    VOLUME_TYPE_EUNIT = 2,      // "/volumeX"
    VOLUME_TYPE_USB = 4,        // "/volumeUSB"
    VOLUME_TYPE_SATA = 8,       // "/volumeSATA"
    VOLUME_TYPE_GLUSTER = 64,   // "/volumeGluster"
};

// Answers of a VOLUME_TABLE_FILTER callback; any other value keeps the row.
enum : int {
    VOLUME_FILTER_KEEP = 0,
    VOLUME_FILTER_DROP = 1,
    VOLUME_FILTER_KEEP_AND_STOP = 2,  // keep the row, read no further
    VOLUME_FILTER_ABORT = 3,          // fail the whole enumeration
};

// ZELMIVolumeInfoListFromTable flag: keep the internal volumes the cluster storage uses.
enum : int { VOLUME_INFO_KEEP_GLUSTER = 0x1 };

// One row of the volume table: a zeroed heap block, chained through pNext.
struct VOLUME_TABLE_ROW {
    char szDev[128];
    char szMountPoint[128];
    int crashed;    // VOLUME_CRASHED or VOLUME_NOT_CRASHED
    int building;   // VOLUME_BUILDING or VOLUME_NOT_BUILDING
    int container;  // VOLUME_CNR_
    int location;   // VOLUME_LOC_
    VOLUME_TABLE_ROW* pNext;
};

struct VOLUME_TABLE_FILTER {
    int (*pfnCallback)(const VOLUME_TABLE_ROW* pRow, void* pUserData);  // VOLUME_FILTER_
    void* pUserData;
};

// One volume: a zeroed heap block, chained through pNext.
struct VOLUME_INFO {
    int number;
    int type;        // VOLUME_TYPE_
    int container;   // VOLUME_CNR_
    int fsType;      // FS_INFO fsType, -1 without file-system information
    char szDev[32];  // cut to 31 characters
    int hasFSInfo;
    char szPath[32];
    uint64_t ullFreeBytes;
    uint64_t ullTotalBytes;
    int writable;  // file-system information found, not crashed, not mounted read-only
    VOLUME_INFO* pNext;
};

struct VOLUME_PATH_INFO {
    int number;
    int type;  // VOLUME_TYPE_
};

struct VOLUME_ROOT_INFO {
    char szRoot[128];  // the volume's or external share's root directory
    int type;          // VOLUME_TYPE_
};

// The volumes of the locations in locationMask (0 counts as internal):
// internal and expansion-unit volumes first, sorted by number, as
// ZELMVolumeMountVolInfoEnum gives them; then USB and eSATA volumes in table
// order. NULL when there are none or on failure.
VOLUME_INFO* ZELMVolumeMountVolAllEnum(int firstOnly, int locationMask, int flags);

// The internal and expansion-unit volumes sorted by number, or NULL. The
// error state tells an empty result (ERR_NONE) from a failure
// (ERR_VOLUME_TABLE, ERR_VOLUME_INFO).
VOLUME_INFO* ZELMVolumeMountVolInfoEnum(int firstOnly, int flags);

void ZELMVolumeInfoListFree(VOLUME_INFO* pList);

// Sorts by number, ascending; records of equal number are never exchanged
// with each other (which does not keep their order). The new head.
VOLUME_INFO* ZELMIVolumeInfoListSort(VOLUME_INFO* pList);

// Stores through ppRows (which the caller set to NULL) the rows the filter
// keeps, in reverse table order; no table leaves it NULL. 0, or -1.
int ZELMVolumeTableEnum(VOLUME_TABLE_ROW** ppRows, const VOLUME_TABLE_FILTER* pFilter);

void ZELMVolumeTableListFree(VOLUME_TABLE_ROW* pRows);

// Filter callback: keeps the rows whose location is in *(int*)pUserData
// (NULL counts as 0), drops the others; aborts on a NULL row.
int ZELMIVolumeTableLocationFilter(const VOLUME_TABLE_ROW* pRow, void* pUserData);

// Appends one record per usable row, in reverse row order, at the tail of
// *ppList; with firstOnly only the first usable row's. Internal and
// expansion-unit volumes the cluster storage uses are left out unless flags
// has VOLUME_INFO_KEEP_GLUSTER. 0, or -1 with *ppList as it was.
int ZELMIVolumeInfoListFromTable(VOLUME_INFO** ppList, const VOLUME_TABLE_ROW* pRows, int firstOnly, int flags);

// 1 with the volume number and kind, 0 for a path that is no supported
// volume path, -1 for a NULL argument.
int ZELMVolumePathParse(const char* szPath, VOLUME_PATH_INFO* pInfo);

// 0 with the root directory of the volume or external share holding
// szPath; -1 for a NULL argument or a path of no known form.
int ZELMVolumeRootPathParse(const char* szPath, VOLUME_ROOT_INFO* pInfo);

// 1 when the volume root holding szPath has "@brick" entries of the cluster
// storage on a storage node, 0 when not, -1 on error.
int ZELMVolumeIsUsedByGlusterfs(const char* szPath);

namespace platform {

struct VolumeTableListDeleter {
    void operator()(VOLUME_TABLE_ROW* pRows) const noexcept { ZELMVolumeTableListFree(pRows); }
};
struct VolumeInfoListDeleter {
    void operator()(VOLUME_INFO* pList) const noexcept { ZELMVolumeInfoListFree(pList); }
};

// Owners of a whole chain.
using VolumeTableRowsPtr = std::unique_ptr<VOLUME_TABLE_ROW, VolumeTableListDeleter>;
using VolumeInfoListPtr = std::unique_ptr<VOLUME_INFO, VolumeInfoListDeleter>;

}  // namespace platform
