#include <strings.h>

#include <atomic>

#include "conf_marker.h"
#include "platform/features.h"
#include "platform/keyvalue.h"

namespace {

// Room for a value of at most four characters: a longer one cannot be "yes".
constexpr int kValueBytes = 5;

constexpr int kNotAsked = -1;

// Asks once per process; threads asking first at the same time may each
// read the file, and store the same answer.
int KeptAnswer(std::atomic<int>& kept, const char* key) {
    int answer = kept.load(std::memory_order_relaxed);
    if (answer == kNotAsked) {
        answer = KWORCConfDefaultKeyIsYes(key);
        kept.store(answer, std::memory_order_relaxed);
    }
    return answer;
}

std::atomic<int> gUsbtrove{kNotAsked};
std::atomic<int> gSupportRaid{kNotAsked};
}  // namespace

int KWORCConfDefaultKeyIsYes(const char* szKey) {
    if (szKey == nullptr) return 0;
    char value[kValueBytes] = {};
    if (KWORCFileGetKeyValue(platform_detail::kDefaultConfPath, szKey, value, sizeof value, 0) < 0) return 0;
    return strcasecmp(value, "yes") == 0 ? 1 : 0;
}

int KWORCConfIsUsbtrove() {
    return KeptAnswer(gUsbtrove, "usbtrove");
}

int KWORCConfSupportRaid() {
    return KeptAnswer(gSupportRaid, "supportraid");
}
