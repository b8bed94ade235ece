/*
 * Derives a service's run state from the auto_start and pause members of its merged configuration,
 * comparing the words without regard to case.
 */
#include <strings.h>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_service_runkey_get";
// Both members are read this short: only their first five characters count.
constexpr int kValueBytes = 6;

bool Is(const char* value, const char* word) {
    return strcasecmp(value, word) == 0;
}
}  // namespace

int ZELMServiceCfgServiceRunkeyGet(const char* szService, int* pnState) {
    // The service name is checked later, by ZELMServiceCfgMergedObjectGet.
    if (szService == nullptr || pnState == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // One reading gives both members, so they come from the same files.
    platform::JsonPtr merged(ZELMServiceCfgMergedObjectGet(szService));
    if (!merged) return -1;
    char autoStart[kValueBytes] = "";
    char pause[kValueBytes] = "";
    // auto_start must be present; a missing pause leaves its buffer empty, which reads as not
    // "yes".
    if (platform_detail::StringMemberGet(merged.get(), "auto_start", autoStart, sizeof autoStart) != 1 ||
        platform_detail::StringMemberGet(merged.get(), "pause", pause, sizeof pause) < 0) {
        return -1;
    }
    // auto_start "yes" with pause "yes" is paused, and "yes" alone is enabled; "no" is disabled;
    // "pause" is paused; anything else is a bad configuration.
    if (Is(autoStart, "yes")) {
        *pnState = Is(pause, "yes") ? SERVICECFG_RUNKEY_PAUSED : SERVICECFG_RUNKEY_ENABLED;
    } else if (Is(autoStart, "no")) {
        *pnState = SERVICECFG_RUNKEY_DISABLED;
    } else if (Is(autoStart, "pause")) {
        *pnState = SERVICECFG_RUNKEY_PAUSED;
    } else {
        KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
        return -1;
    }
    return 0;
}
