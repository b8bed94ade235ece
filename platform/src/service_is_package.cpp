/*
 * Tells whether a service's merged configuration has is_package set to exactly "yes"; a missing
 * member, any other value or a read error gives 0.
 */
#include <cstring>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "service_is_package";
constexpr int kValueBytes = 32;
}  // namespace

int ZELMServiceIsPackage(const char* szService) {
    if (szService == nullptr) {
        KWOR_BAD_ARGUMENT("((void *)0) != szService", 0);
        return 0;
    }
    char value[kValueBytes];
    // Case counts: only the exact word marks a package's service.
    return ZELMServiceCfgStringValueGet(szService, "is_package", value, sizeof value) == 1 &&
                   std::strcmp(value, "yes") == 0
               ? 1
               : 0;
}
