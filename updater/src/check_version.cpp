/*
 * Decides whether an update from the installed system to the package may go on, as three checks in
 * order: a major version below 2 on either side, then a running system whose build is at or below
 * updater_detail::kNewestTooOldBuild (the user is told which intermediate version to install
 * first), then the package's build against the installed one. Only a passing check is written to
 * the update log.
 */
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>

#include "intermediate_step.h"
#include "platform/errors.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/version.h"

namespace {
constexpr char kSourceName[] = "updater";

constexpr int kMinMajor = 2;

// The step an installed system too old for this package must take first:
// the first row whose limits the installed version number and build meet.
struct IntermediateStep {
    int maxVersion;
    int maxBuild;
    const char* szVersion;
};
// Order matters: the first row that both limits admit wins. Version 401 with build 9000 fails the
// first row and gets "4.3"; version 600 with build 5000 passes only the build limit of row four
// and gets "5.2-5565".
constexpr IntermediateStep kIntermediateSteps[] = {
    {200, INT_MAX, "2.1"},
    {402, INT_MAX, "4.3"},
    {499, INT_MAX, "5.0"},
    {INT_MAX, 5564, "5.2-5565"},
    {INT_MAX, INT_MAX, "6.0-7321"},
};

std::string IntermediateStepMessage(const UPDT_SYS_VERSION& sys) {
    return std::string("Please upgrade to VYX ") + updater_detail::IntermediateStepVersion(sys) + " first.";
}

void LogUpgrade(const UPDT_SYS_VERSION& sys, const UPDT_PATCH_VERSION& patch) {
    char szLine[1024];
    // Without a product version text, the installed version is logged as its four numbers.
    if (sys.productversion[0] != '\0') {
        std::snprintf(szLine, sizeof(szLine), "Upgrade from version %s.%d to version %s.%d", sys.productversion,
                      sys.build, patch.productversion, patch.build);
    } else {
        std::snprintf(szLine, sizeof(szLine), "Upgrade from version %d.%d.%d.%d to version %s.%d", sys.major,
                      sys.minor, sys.buildphase, sys.build, patch.productversion, patch.build);
    }
    UPDTWriteLog(szLine);
}

}  // namespace

namespace updater_detail {

const char* IntermediateStepVersion(const UPDT_SYS_VERSION& sys) {
    for (const IntermediateStep& step : kIntermediateSteps) {
        if (sys.version <= step.maxVersion && sys.build <= step.maxBuild) return step.szVersion;
    }
    return kIntermediateSteps[std::size(kIntermediateSteps) - 1].szVersion;
}

}  // namespace updater_detail

int UPDTCheckVersion(const UPDT_SYS_VERSION* pSys, const UPDT_PATCH_VERSION* pPatch, int fNetworkInstall,
                     int fAllowSame, int* pErr) {
    // Nothing is written to *pErr here, so the caller's value stays as it was.
    if (pSys == nullptr || pPatch == nullptr || pErr == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    if (pSys->major < kMinMajor || pPatch->major < kMinMajor) {
        KWOR_SYSLOG(LOG_ERR, "orgMajorVersion=%d, patch version: %d", pSys->major, pPatch->major);
        *pErr = UPDT_ERR_MAJOR_TOO_OLD;
        return -1;
    }
    // The installer brings its own system: only a running one needs the intermediate step.
    if (!fNetworkInstall && pSys->build <= updater_detail::kNewestTooOldBuild) {
        KWOR_SYSLOG(LOG_ERR, "orgVYXVersion=%d", pSys->version);
        UPDTSetExtraMessage(IntermediateStepMessage(*pSys).c_str());
        *pErr = UPDT_ERR_INSTALLED_TOO_OLD;
        return -1;
    }
    // Installed build 7321 and package build 7321: accepted only in a network install or with
    // fAllowSame; a package build of 7322 is always accepted.
    const bool sameAccepted = fNetworkInstall || fAllowSame;
    const bool newEnough = pPatch->build > pSys->build || (sameAccepted && pPatch->build == pSys->build);
    KWOR_SYSLOG(LOG_ERR, "orgBuildNumber = %d, newBuildNumber=%d", pSys->build, pPatch->build);
    if (!newEnough) {
        *pErr = UPDT_ERR_BUILD_NOT_NEWER;
        return -1;
    }
    LogUpgrade(*pSys, *pPatch);
    return 0;
}
