/*
 * Tells whether the live configuration's "runsystemdr" key is yes. A marker file's answer is taken
 * first, and one is recorded when the configuration had to be read.
 */
#include "conf_marker.h"
#include "platform/errors.h"
#include "platform/features.h"

namespace {
constexpr char kSourceName[] = "conf_systemdr_running";

constexpr platform_detail::MarkerFiles kMarkers{"/tmp/.systemdr.running", "/tmp/.systemdr.not.running"};

void LogTouchFailed(const char* marker) {
    KWOR_SYSLOG(LOG_ERR, "Failed to touch '%s'", marker);
}
}  // namespace

int KWORCConfSystemdrRunning() {
    int answer = platform_detail::AnswerOfMarkers(kMarkers);
    if (answer < 0) {
        answer = platform_detail::AnswerOfConfig(platform_detail::kLiveConfPath, "runsystemdr", kMarkers, LogTouchFailed);
    }
    // Nothing is kept in the process, so each call looks at the markers again; an unreadable
    // configuration (-1) answers no.
    return answer > 0 ? 1 : 0;
}
