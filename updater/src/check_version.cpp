#include <climits>
#include <cstdio>
#include <iterator>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/version.h"

namespace {
constexpr char kSourceName[] = "updater";

constexpr int kMinMajor = 2;
constexpr int kNewestTooOldBuild = 7320;  // installed builds up to this one must take an intermediate step

// The step an installed system too old for this package must take first:
// the first row whose limits the installed version number and build meet.
struct IntermediateStep {
    int maxVersion;
    int maxBuild;
    const char* szMessage;
};
constexpr IntermediateStep kIntermediateSteps[] = {
    {200, INT_MAX, "Please upgrade to VYX 2.1 first."},
    {402, INT_MAX, "Please upgrade to VYX 4.3 first."},
    {499, INT_MAX, "Please upgrade to VYX 5.0 first."},
    {INT_MAX, 5564, "Please upgrade to VYX 5.2-5565 first."},
    {INT_MAX, INT_MAX, "Please upgrade to VYX 6.0-7321 first."},
};

const char* IntermediateStepMessage(const UPDT_SYS_VERSION& sys) {
    for (const IntermediateStep& step : kIntermediateSteps) {
        if (sys.version <= step.maxVersion && sys.build <= step.maxBuild) return step.szMessage;
    }
    return kIntermediateSteps[std::size(kIntermediateSteps) - 1].szMessage;
}

void TellUser(const char* szMessage) {
    if (KWORCFileSetKeyValue(kMessageFile, "extramsg", szMessage, "%s=\"%s\"\n") < 0) {
        const char* szFile = KWORCErrFileGet();
        KWOR_SYSLOG(LOG_ERR, "Failed to KWORCFileSetKeyValue[0x%04X %s:%d]", KWORCErrGet(), szFile ? szFile : "",
                    KWORCErrLineGet());
    }
}

void LogUpgrade(const UPDT_SYS_VERSION& sys, const UPDT_PATCH_VERSION& patch) {
    char szLine[1024];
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

int UPDTCheckVersion(const UPDT_SYS_VERSION* pSys, const UPDT_PATCH_VERSION* pPatch, int fNetworkInstall,
                     int fAllowSame, int* pErr) {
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
    if (!fNetworkInstall && pSys->build <= kNewestTooOldBuild) {
        KWOR_SYSLOG(LOG_ERR, "orgVYXVersion=%d", pSys->version);
        TellUser(IntermediateStepMessage(*pSys));
        *pErr = UPDT_ERR_INSTALLED_TOO_OLD;
        return -1;
    }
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
