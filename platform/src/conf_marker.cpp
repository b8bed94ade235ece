#include "conf_marker.h"

#include <unistd.h>

#include "keyvalue_check.h"
#include "platform/keyvalue.h"

namespace platform_detail {

int AnswerOfMarkers(const MarkerFiles& markers) {
    if (access(markers.yes, F_OK) == 0) return 1;
    if (access(markers.no, F_OK) == 0) return 0;
    return -1;
}

int AnswerOfConfig(const char* path, const char* key, const MarkerFiles& markers,
                   void (*logTouchFailed)(const char* marker)) {
    const KeyCheck check = CheckKeyValue(path, key, "yes");
    if (check == KeyCheck::kUnreadable) return -1;
    const int answer = check == KeyCheck::kEquals ? 1 : 0;
    const char* marker = answer == 1 ? markers.yes : markers.no;
    if (KWORCFileTouch(marker) != 0) logTouchFailed(marker);
    return answer;
}

}  // namespace platform_detail
