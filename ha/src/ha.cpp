#include "ha/ha.h"

#include <cstdarg>

#include "platform/keyvalue.h"
#include "platform/shared_path.h"

namespace {
constexpr char kDefaultConf[] = "/etc.defaults/zelminfo.conf";
constexpr char kLiveConf[] = "/etc/zelminfo.conf";
}  // namespace

int HAIsRunning() {
    // Anyone can put a file in "/tmp": only a marker of root's or ours turns
    // high availability on or off; anything else leaves it to the configuration.
    if (platform::SharedMarkerExists(kHARunningMarker)) return 1;
    if (platform::SharedMarkerExists(kHANotRunningMarker)) return 0;
    // A "yes" is read again on every call: only a "no" is kept in a marker.
    if (KWORCFileCheckKeyValue(kDefaultConf, "support_ha", "yes", 0) == 1 &&
        KWORCFileCheckKeyValue(kLiveConf, "runha", "yes", 0) == 1) {
        return 1;
    }
    // Without the marker the answer stands; the next call reads the files again.
    platform::TouchSharedMarker(kHANotRunningMarker);
    return 0;
}

int HAIsRoleActive() {
    return HAIsRunning() == 1 && platform::SharedMarkerExists(kHARoleActiveFile) ? 1 : 0;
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
