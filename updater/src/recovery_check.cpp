/*
 * Checks the migration copy directory under a given root through ZELMBootVerifyPatch. It returns
 * UPDT_OK when that check passes and UPDT_ERR_INVALID otherwise.
 */
#include <cstdio>

#include "platform/errors.h"
#include "updater/emmc.h"
#include "updater/modes.h"
#include "updater/result_codes.h"
#include "updater/staging.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr size_t kDirSize = 1024;
}  // namespace

int UPDTRecoveryCheck(const char* szRoot) {
    char szDir[kDirSize];
    // A null root is formatted as "" only so the log line shows a path; null is still refused. A
    // result of n >= 1024 means the path was cut.
    const int n = std::snprintf(szDir, sizeof szDir, "%s%s", szRoot != nullptr ? szRoot : "", kMigrationCopyDir);
    // A cut path would verify another directory.
    if (szRoot == nullptr || n < 0 || static_cast<size_t>(n) >= sizeof szDir || ZELMBootVerifyPatch(szDir) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to verify recover patch at %s", szDir);
        return UPDT_ERR_INVALID;
    }
    return UPDT_OK;
}
