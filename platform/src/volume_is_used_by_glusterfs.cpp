/*
 * Tells whether a volume holds bricks of the cluster storage. It returns 1 when the volume's root
 * directory has entries matching "@brick", and 0 when it has none, when the host is no storage
 * node, or when the volume type cannot hold bricks. On failure it returns -1, or the negative
 * result of the storage-node check.
 */
#include "platform/errors.h"
#include "platform/features.h"
#include "platform/keyvalue.h"
#include "platform/serial.h"
#include "platform/szlist.h"
#include "platform/volume.h"

namespace {
constexpr char kSourceName[] = "volume_is_used_by_glusterfs";

constexpr char kBrickPattern[] = "@brick";
constexpr int kListBytes = 512;

// Only internal volumes, and expansion-unit ones of a dual-head model, hold bricks.
bool MayHoldBricks(int rootType) {
    return rootType == VOLUME_TYPE_INTERNAL || (rootType == VOLUME_TYPE_EUNIT && KWORCConfSupportDualHead() == 1);
}
}  // namespace

int ZELMVolumeIsUsedByGlusterfs(const char* szPath) {
    if (szPath == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "Bad Parameter.");
        return -1;
    }
    // The storage-node check is made on each call; callers that loop over volumes may ask it once
    // themselves.
    const int storageNode = ZELMGlusterIsStorageNode();
    if (storageNode < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to check storage node of glusterservice.");
        return storageNode;
    }
    if (storageNode == 0) return 0;
    VOLUME_ROOT_INFO root{};
    if (ZELMVolumeRootPathParse(szPath, &root) != 0) return -1;
    // A root path that parses to another type, such as USB or SATA, is never checked for bricks.
    if (!MayHoldBricks(root.type)) return 0;
    platform::SzListPtr bricks(KWORCSzListAlloc(kListBytes));
    if (!bricks) {
        KWOR_SYSLOG(LOG_ERR, "Failed to alloc list.");
        return -1;
    }
    // Only the count of matching entries matters; the names gathered in the list are not read.
    const int found = KWORCFileEnumDir(root.szRoot, kBrickPattern, bricks.Address(), 0);
    if (found < 0) return -1;
    return found > 0 ? 1 : 0;
}
