#include <atomic>

#include "conf_marker.h"
#include "platform/errors.h"
#include "platform/features.h"

namespace {
constexpr char kSourceName[] = "conf_support_dual_head";

constexpr platform_detail::MarkerFiles kMarkers{"/tmp/.dualhead", "/tmp/.not.dualhead"};
constexpr int kNotAsked = -1;

// Threads asking first at the same time may each find the answer; they find the same.
std::atomic<int> gDualHead{kNotAsked};

void LogTouchFailed(const char* marker) {
    KWOR_SYSLOG(LOG_ERR, "Failed to touch '%s'", marker);
}
}  // namespace

int KWORCConfSupportDualHead() {
    int answer = gDualHead.load(std::memory_order_relaxed);
    if (answer != kNotAsked) return answer;
    answer = platform_detail::AnswerOfMarkers(kMarkers);
    if (answer < 0) {
        answer = platform_detail::AnswerOfConfig(platform_detail::kDefaultConfPath, "support_dual_head", kMarkers,
                                                 LogTouchFailed);
    }
    // An unreadable configuration answers no this time and is asked again next time.
    if (answer < 0) return 0;
    gDualHead.store(answer, std::memory_order_relaxed);
    return answer;
}
