#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "service_is_enabled";
}  // namespace

int ZELMServiceIsEnabled(const char* szService) {
    if (szService == nullptr) {
        KWOR_BAD_ARGUMENT("((void *)0) != szService", 0);
        return 0;
    }
    int state = 0;
    // A paused service still counts as enabled: it is meant to run.
    return ZELMServiceCfgServiceRunkeyGet(szService, &state) == 0 &&
                   (state == SERVICECFG_RUNKEY_ENABLED || state == SERVICECFG_RUNKEY_PAUSED)
               ? 1
               : 0;
}
