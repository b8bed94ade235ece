/*
 * Builds volume records from volume-table rows. ZELMIVolumeInfoListFromTable walks the row chain
 * and skips rows whose mount point would not fit a record. Unless VOLUME_INFO_KEEP_GLUSTER is set,
 * it also skips internal and expansion-unit volumes that the cluster storage uses on a storage
 * node. For each other row it parses the path's number and type, reads file-system details and
 * fills a calloc'd record. Records are prepended to a local chain, so they come out in the reverse
 * of the row chain's order, and that chain is joined to the caller's list only after the loop.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/heap_ptr.h"
#include "platform/serial.h"
#include "platform/volume.h"

namespace {
constexpr char kSourceName[] = "volume_internal_lib";

using platform_detail::HeapPtr;

// Lets an FS_INFO from ZELMFSInfoGet go through FSInfoFree on every path out of the loop body.
struct FSInfoDeleter {
    void operator()(FS_INFO* info) const noexcept { FSInfoFree(info); }
};
using FSInfoPtr = std::unique_ptr<FS_INFO, FSInfoDeleter>;

bool IsInternalOrExpansionUnit(const VOLUME_TABLE_ROW& row) {
    return row.location == VOLUME_LOC_INTERNAL || row.location == VOLUME_LOC_EUNIT;
}

// A record whose path is cut would name another volume.
bool PathFitsRecord(const VOLUME_TABLE_ROW& row) {
    return std::strlen(row.szMountPoint) < sizeof(VOLUME_INFO::szPath);
}

// The row's device, cut to the record's field: nothing reads it as a path.
void CopyDevice(VOLUME_INFO& info, const VOLUME_TABLE_ROW& row) {
    // strnlen bounds the read and leaves room for the terminator, so a longer device name is cut
    // to the field.
    const size_t length = strnlen(row.szDev, sizeof info.szDev - 1);
    std::memcpy(info.szDev, row.szDev, length);
    info.szDev[length] = '\0';
}

void FillFileSystem(VOLUME_INFO& info, const VOLUME_TABLE_ROW& row, const FS_INFO* fs) {
    // Without file-system details the record reports nothing usable: no space, not writable,
    // fsType -1.
    if (fs == nullptr) {
        info.hasFSInfo = 0;
        info.writable = 0;
        info.ullFreeBytes = 0;
        info.ullTotalBytes = 0;
        info.fsType = -1;
        return;
    }
    info.hasFSInfo = 1;
    info.ullFreeBytes = fs->ullFreeBytes;
    info.ullTotalBytes = fs->ullTotalBytes;
    info.fsType = fs->fsType;
    // Writable needs both a volume not marked crashed and a file system not mounted read-only.
    info.writable = row.crashed != VOLUME_CRASHED && fs->readOnly != FS_READ_ONLY ? 1 : 0;
}
}  // namespace

// Returns 0 on success, even when no row yields a record, and -1 on failure; on failure *ppList is
// left as it was.
int ZELMIVolumeInfoListFromTable(VOLUME_INFO** ppList, const VOLUME_TABLE_ROW* pRows, int firstOnly, int flags) {
    if (ppList == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "Bad parameters");
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // This call's records, newest first; the caller's list is not touched
    // until all of them are made.
    platform::VolumeInfoListPtr made;
    // A host that is no storage node uses none of its volumes for the
    // cluster storage: asked once, not once per volume.
    const int storageNode = (flags & VOLUME_INFO_KEEP_GLUSTER) == 0 ? ZELMGlusterIsStorageNode() : 0;
    for (const VOLUME_TABLE_ROW* row = pRows; row != nullptr; row = row->pNext) {
        if (!PathFitsRecord(*row)) {
            KWOR_SYSLOG(LOG_ERR, "Volume path too long for a volume record: %s", row->szMountPoint);
            continue;
        }
        HeapPtr<VOLUME_INFO> info(static_cast<VOLUME_INFO*>(std::calloc(1, sizeof(VOLUME_INFO))));
        if (!info) {
            KWOR_SYSLOG(LOG_ERR, "Fail to allocate. errno=%m");
            KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
        // A -1 from ZELMVolumeIsUsedByGlusterfs is not 1, so a volume whose use cannot be checked
        // is kept.
        if (IsInternalOrExpansionUnit(*row) && (flags & VOLUME_INFO_KEEP_GLUSTER) == 0 && storageNode != 0 &&
            ZELMVolumeIsUsedByGlusterfs(row->szMountPoint) == 1) {
            continue;
        }
        VOLUME_PATH_INFO path{};
        // An unsupported path (0) fails the whole call, just as an error (-1) does.
        if (ZELMVolumePathParse(row->szMountPoint, &path) <= 0) {
            KWOR_SYSLOG(LOG_ERR, "Failed to parse volume path: %s", row->szMountPoint);
            return -1;
        }
        FS_INFO* rawFs = nullptr;
        // A file-system failure is only logged; the null pointer makes FillFileSystem record that
        // no details exist.
        if (ZELMFSInfoGet(row->szMountPoint, &rawFs) == -1) {
            KWOR_SYSLOG(LOG_ERR, "Failed to get file system information: %s", row->szMountPoint);
        }
        const FSInfoPtr fs(rawFs);
        info->number = path.number;
        info->type = path.type;
        info->container = row->container;
        // Copied whole with its terminator; PathFitsRecord already proved it fits.
        std::memcpy(info->szPath, row->szMountPoint, std::strlen(row->szMountPoint) + 1);
        CopyDevice(*info, *row);
        FillFileSystem(*info, *row, fs.get());
        // Prepends the new record to the chain made so far.
        info->pNext = made.release();
        made.reset(info.release());
        // With firstOnly, at most one record is made: from the first row that is not skipped.
        if (firstOnly != 0) break;
    }
    // Walks to the end of the caller's list, so records already there stay ahead of the new ones.
    VOLUME_INFO** tail = ppList;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = made.release();
    return 0;
}
