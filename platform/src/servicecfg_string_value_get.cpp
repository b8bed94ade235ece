/*
 * Copies a top-level string member of a service's merged configuration into a caller's buffer.
 * StringMemberGet holds the lookup, which ZELMServiceCfgServiceRunkeyGet shares.
 */
#include <cstdio>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_string_value_get";
}  // namespace

namespace platform_detail {

int StringMemberGet(json_object* merged, const char* szKey, char* szOut, int cbOut) {
    json_object* value = nullptr;
    // An absent member records no error code.
    if (!json_object_object_get_ex(merged, szKey, &value)) return 0;
    if (!IsWholeString(value)) {
        KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
        return -1;
    }
    // A longer string is cut and still counts as copied: with cbOut 6, "enabled" gives "enabl".
    std::snprintf(szOut, static_cast<size_t>(cbOut), "%s", json_object_get_string(value));
    return 1;
}

}  // namespace platform_detail

int ZELMServiceCfgStringValueGet(const char* szServ, const char* szKey, char* szOut, int cbOut) {
    // StringMemberGet relies on this positive cbOut.
    if (szServ == nullptr || szKey == nullptr || szOut == nullptr || cbOut <= 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (ZELM_SERVICE_NAME_REFUSED(szServ)) return -1;
    platform::JsonPtr merged(ZELMServiceCfgMergedObjectGet(szServ));
    if (!merged) return -1;
    return platform_detail::StringMemberGet(merged.get(), szKey, szOut, cbOut);
}
