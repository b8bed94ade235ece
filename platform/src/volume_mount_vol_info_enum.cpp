/*
 * Lists internal and expansion-unit volumes sorted by number. It returns nullptr with
 * ERR_VOLUME_TABLE or ERR_VOLUME_INFO recorded on failure. A missing or empty table gives nullptr
 * with ERR_NONE.
 */
#include "platform/errors.h"
#include "platform/volume.h"

namespace {
constexpr char kSourceName[] = "volume_mount_vol_info_enum";

constexpr int kInternalLocations = VOLUME_LOC_INTERNAL | VOLUME_LOC_EUNIT;
}  // namespace

VOLUME_INFO* ZELMVolumeMountVolInfoEnum(int firstOnly, int flags) {
    int locations = kInternalLocations;
    const VOLUME_TABLE_FILTER filter{ZELMIVolumeTableLocationFilter, &locations};
    VOLUME_TABLE_ROW* rawRows = nullptr;
    if (ZELMVolumeTableEnum(&rawRows, &filter) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to enum volume table");
        KWOR_ERR_SET(ERR_VOLUME_TABLE);
        return nullptr;
    }
    const platform::VolumeTableRowsPtr rows(rawRows);
    VOLUME_INFO* list = nullptr;
    if (ZELMIVolumeInfoListFromTable(&list, rows.get(), firstOnly, flags) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to get vol info list by vol tab list");
        KWOR_ERR_SET(ERR_VOLUME_INFO);
        return nullptr;
    }
    // The records come back in table order and are then sorted by volume number.
    list = ZELMIVolumeInfoListSort(list);
    KWOR_ERR_SET(ERR_NONE);
    return list;
}
