/*
 * Volume table filter that keeps rows whose location bits overlap the int mask in pUserData; a
 * null mask drops every row.
 */
#include "platform/volume.h"

int ZELMIVolumeTableLocationFilter(const VOLUME_TABLE_ROW* pRow, void* pUserData) {
    if (pRow == nullptr) return VOLUME_FILTER_ABORT;
    const int mask = pUserData != nullptr ? *static_cast<const int*>(pUserData) : 0;
    return (pRow->location & mask) != 0 ? VOLUME_FILTER_KEEP : VOLUME_FILTER_DROP;
}
