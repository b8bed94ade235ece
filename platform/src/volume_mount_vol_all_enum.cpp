/*
 * Enumerates mounted volumes over a location mask. Internal and expansion-unit volumes come first,
 * sorted by ZELMVolumeMountVolInfoEnum; USB and eSATA volumes are then appended. A failure on the
 * external side is only logged, so the caller still gets the internal list.
 */
#include "platform/errors.h"
#include "platform/volume.h"

namespace {
constexpr char kSourceName[] = "volume_mount_vol_all_enum";

constexpr int kInternalLocations = VOLUME_LOC_INTERNAL | VOLUME_LOC_EUNIT;
constexpr int kExternalLocations = VOLUME_LOC_USB | VOLUME_LOC_ESATA;

// Appends the volumes of the external locations of `mask` to *list, in
// table order; *list stays as it was when they cannot be read.
void AppendExternal(VOLUME_INFO** list, int firstOnly, int mask) {
    // The filter is handed a pointer to this local copy of the mask.
    int locations = mask & kExternalLocations;
    const VOLUME_TABLE_FILTER filter{ZELMIVolumeTableLocationFilter, &locations};
    VOLUME_TABLE_ROW* rawRows = nullptr;
    if (ZELMVolumeTableEnum(&rawRows, &filter) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to enum volume table");
        KWOR_SYSLOG(LOG_ERR, "Fail to enum external volume");
        return;
    }
    const platform::VolumeTableRowsPtr rows(rawRows);
    // Flags 0 leaves the cluster-storage check on, but that check applies only to internal and
    // expansion-unit rows, which this filter drops.
    if (ZELMIVolumeInfoListFromTable(list, rows.get(), firstOnly, 0) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to get vol info list by vol tab list");
        KWOR_SYSLOG(LOG_ERR, "Fail to enum external volume");
    }
}
}  // namespace

VOLUME_INFO* ZELMVolumeMountVolAllEnum(int firstOnly, int locationMask, int flags) {
    // A zero mask means internal volumes only; expansion units must be asked for explicitly.
    const int mask = locationMask == 0 ? VOLUME_LOC_INTERNAL : locationMask;
    VOLUME_INFO* list = nullptr;
    if ((mask & kInternalLocations) != 0) list = ZELMVolumeMountVolInfoEnum(firstOnly, flags);
    if ((mask & kExternalLocations) != 0) AppendExternal(&list, firstOnly, mask);
    return list;
}
