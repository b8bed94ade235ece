/*
 * Turns a yes-or-no configuration key into marker files under "/tmp" and reads the answer back
 * from them, so later callers can skip reading the configuration.
 */
#include "conf_marker.h"

#include "keyvalue_check.h"
#include "platform/shared_path.h"

namespace platform_detail {

int AnswerOfMarkers(const MarkerFiles& markers) {
    // Anyone may create a file in "/tmp": only a marker of ours answers.
    if (platform::SharedMarkerExists(markers.yes)) return 1;
    // The no marker is consulted only when no yes marker of ours exists.
    if (platform::SharedMarkerExists(markers.no)) return 0;
    return -1;
}

int AnswerOfConfig(const char* path, const char* key, const MarkerFiles& markers,
                   void (*logTouchFailed)(const char* marker)) {
    const KeyCheck check = CheckKeyValue(path, key, "yes");
    if (check == KeyCheck::kUnreadable) return -1;
    // A missing key or any value other than "yes" counts as no, and the no marker is touched for
    // it.
    const int answer = check == KeyCheck::kEquals ? 1 : 0;
    const char* marker = answer == 1 ? markers.yes : markers.no;
    if (platform::TouchSharedMarker(marker) != 0) logTouchFailed(marker);
    return answer;
}

}  // namespace platform_detail
