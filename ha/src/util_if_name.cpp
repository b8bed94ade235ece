/*
 * Classifies an interface name by the first prefix in kHAIfPrefixes that starts it. HAParseIfName
 * then reads the number after the letters. Bad parameters and unknown kinds are recorded with
 * KWOR_ERR_SET.
 */
#include <cstdio>
#include <cstring>

#include "ha/ha.h"
#include "ha/util.h"
#include "platform/errors.h"

namespace {
constexpr char kSourceName[] = "util";
}  // namespace

int HAGetIfKind(const char* szIfName) {
    if (szIfName == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return HA_IF_UNKNOWN;
    }
    for (const HAIfPrefix& row : kHAIfPrefixes) {
        // The first matching row wins, so when one prefix begins another, the table order decides.
        if (std::strncmp(szIfName, row.prefix, std::strlen(row.prefix)) == 0) return row.kind;
    }
    return HA_IF_UNKNOWN;
}

int HAParseIfName(const char* szIfName, HAIfId* out) {
    if (szIfName == nullptr || out == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    out->kind = HAGetIfKind(szIfName);
    if (out->kind == HA_IF_UNKNOWN) {
        KWOR_ERR_SET(ERR_UNKNOWN_IF_TYPE);
        return -1;
    }
    // It skips 1 to 8 lowercase letters or underscores, then reads up to 2 digits: "abc3" gives 3,
    // and "abc123" gives 12 with the rest ignored.
    if (std::sscanf(szIfName, "%*8[a-z_]%2d", &out->index) != 1) {
        HA_LOG(LOG_ERR, "Failed to get index from %s", szIfName);
        return -1;
    }
    return 0;
}
