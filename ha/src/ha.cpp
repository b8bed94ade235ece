#include "ha/ha.h"

#include <cstdarg>

#include "platform/keyvalue.h"

namespace {
constexpr char kDefaultConf[] = "/etc.defaults/zelminfo.conf";
constexpr char kLiveConf[] = "/etc/zelminfo.conf";
}  // namespace

int HAIsRunning() {
    if (KWORCFileExist(kHARunningMarker)) return 1;
    if (KWORCFileExist(kHANotRunningMarker)) return 0;
    // A "yes" is read again on every call: only a "no" is kept in a marker.
    if (KWORCFileCheckKeyValue(kDefaultConf, "support_ha", "yes", 0) == 1 &&
        KWORCFileCheckKeyValue(kLiveConf, "runha", "yes", 0) == 1) {
        return 1;
    }
    // Without the marker the answer stands; the next call reads the files again.
    KWORCFileTouch(kHANotRunningMarker);
    return 0;
}

int HAIsRoleActive() {
    return HAIsRunning() == 1 && KWORCFileExist(kHARoleActiveFile) == 1 ? 1 : 0;
}

void HALog(int level, const char* format, ...) {
    // Reopened per message: the process may have opened the log under another
    // identity or facility in between.
    openlog(nullptr, LOG_PID | LOG_CONS, LOG_USER);
    va_list args;
    va_start(args, format);
    vsyslog(level, format, args);
    va_end(args);
}
