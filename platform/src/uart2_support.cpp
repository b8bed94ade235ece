#include <cstring>

#include "conf_marker.h"
#include "platform/bios.h"
#include "platform/keyvalue.h"

namespace {

constexpr int kValueBytes = 512;

int ReadSupportUart2() {
    char value[kValueBytes] = {};
    return KWORCFileGetKeyValue(platform_detail::kDefaultConfPath, "supportuart2", value, sizeof(value), 0) > 0 &&
                   std::strcmp(value, "yes") == 0
               ? 1
               : 0;
}

}  // namespace

int KWORIIsSupportUart2() {
    // Read by the first caller only, whatever the answer; callers that come
    // meanwhile wait for it rather than take a "no".
    static const int supported = ReadSupportUart2();
    return supported;
}
