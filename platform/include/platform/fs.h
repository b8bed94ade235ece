// Mounted file systems: what is mounted at a mount point (device, sizes,
// read-only state, type), which mount points exist, how much room an
// unprivileged writer has below a path, and creating a directory with all
// its parents. The mount table is the kernel's "/proc/mounts".
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/szlist.h"

// Read-only state of an FS_INFO.
enum : int {
    FS_READ_WRITE = 1,
    FS_READ_ONLY = 2,  // options begin with "ro" or mention "corrupt"
};

// One mounted file system; one zeroed heap block, freed with FSInfoFree.
struct FS_INFO {
    char szPath[256];       // the mount point as asked for (at most 255 characters)
    char szDevice[256];     // the mounted source as the mount table names it
    uint64_t ullFreeBytes;  // available to unprivileged writers
    uint64_t ullTotalBytes;
    int readOnly;           // FS_READ_WRITE or FS_READ_ONLY
    int fsType;             // row of FS_TYPE_NAMES
    uint64_t ullFreeInodes;
    uint64_t ullInodes;
};

// Type names by FS_INFO::fsType. Some rows are empty; rows 4, 15, 16, 17, 19
// and 21 are never given to a record (ext2 and tmpfs mounts read as "ext3").
inline constexpr int FS_TYPE_COUNT = 22;
inline constexpr int FS_TYPE_NAME_SIZE = 32;
extern const char FS_TYPE_NAMES[FS_TYPE_COUNT][FS_TYPE_NAME_SIZE];

// Filter of ZELMFSPathEnum.
enum : int {
    FS_PATH_RW = 1,  // keep mounts whose options begin with "rw"
    FS_PATH_RO = 2,  // keep mounts whose options begin with "ro"
};
struct FS_PATH_FILTER {
    const char* szPrefix;  // NULL: every mount point; else its first characters
    int flags;             // FS_PATH_RW | FS_PATH_RO; 0 keeps every mount
};

// One record per mount point of pPaths: *prgpFSInfo receives a malloc'd array
// with one slot per list item (slot i answers item i; NULL where that path is
// no mount point, or one whose file system is unknown or cannot be queried).
// Returns the number of records, or -1 with NULL stored. The caller frees each
// record with FSInfoFree and the array with free().
int FSInfoGetAll(const KWORSZLIST* pPaths, FS_INFO*** prgpFSInfo);

// The walk of FSInfoGetAll over an open mount table in the format of
// "/proc/mounts" (tests and tools feed it tables naming types this kernel
// cannot mount). The stream stays open. Both pointers must be set.
int FSIInfoGetAll(FILE* pTable, const KWORSZLIST* pPaths, FS_INFO*** prgpFSInfo);

// 1 with the record of the mount point szPath stored, 0 with NULL stored when
// nothing is mounted exactly there, -1 on failure. *ppFSInfo is left alone on
// a bad parameter, so callers set it to NULL first.
int ZELMFSInfoGet(const char* szPath, FS_INFO** ppFSInfo);

void FSInfoFree(FS_INFO* pFSInfo);

// Appends the mount points that pass pFilter (NULL: all) to the existing list
// *ppList, in table order. 0, or -1 (nothing appended past the failure).
int ZELMFSPathEnum(const FS_PATH_FILTER* pFilter, KWORSZLIST** ppList);

// Bytes available to unprivileged writers on the file system holding szPath;
// 0 on any failure.
uint64_t ZELMFSGetFSAvailSize(const char* szPath);

// Creates every missing directory of szPath (absolute or relative to the
// working directory). mode -1: 0777 under the umask; else exactly mode. uid and
// gid -1 both: owner left as created; one of them -1: the effective id for it.
// replace != 0 removes a non-directory in the way. *pszFailed (when given)
// points into szPath: at the end of the path on success, at the "/" or NUL
// ending the failing component on failure. 0, or -1 with the error state set
// (ERR_EXISTS_NOT_DIR, ERR_PATH_NOT_DIR, ERR_MKDIR_FAILED) and errno kept.
int ZELMFSMkdirP(const char* szPath, char** pszFailed, int replace, int uid, int gid, int mode);
