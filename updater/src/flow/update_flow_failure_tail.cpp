// The end of every failed update run: on build 7135 the package services
// give up their "vyx-upgrade" reason, then the failure is reported.
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/servicecfg.h"
#include "platform/szlist.h"
#include "update_flow_run.h"
#include "updater/progress.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";
constexpr char kInstalledVersion[] = "/etc.defaults/VERSION";
constexpr int kBuildBytes = 16;
// The build whose package services kept the update reason after a failure.
constexpr char kReasonKeepingBuild[] = "7135";
constexpr char kUpdateReason[] = "vyx-upgrade";
// Answers the kind of update from the global group flag and the options, and records a failed
// step's code or the current progress phase in the run.
constexpr int kListBytes = 1024;

// Falls back to an empty string so the "%s" in the log lines below never receives a null pointer.
const char* ErrFile() {
    return KWORCErrFileGet() != nullptr ? KWORCErrFileGet() : "";
}

// Takes "vyx-upgrade" out of one package service's "custom" list.
void ResetServiceReason(const char* szService, KWORSZLIST** ppCustom) {
    // The list is shared by every service and cleared first, so one service's items never carry
    // into the next; it is written back only when "vyx-upgrade" was found in it, and a fetch or
    // write failure is only logged.
    KWORCSzListClear(*ppCustom);
    if (ZELMServiceCfgConfigInfoGet(szService, SERVICECFG_KEY_CUSTOM, ppCustom) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get info of %s [0x%04X %s:%d]", szService, KWORCErrGet(), ErrFile(),
                    KWORCErrLineGet());
        return;
    }
    const int index = KWORCSzListFind(*ppCustom, kUpdateReason);
    if (index < 0) return;
    if (KWORCSzListRemove(*ppCustom, index) == nullptr ||
        ZELMServiceCfgConfigInfoSet(szService, SERVICECFG_KEY_CUSTOM, *ppCustom) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to reset %s [0x%04X %s:%d]", szService, KWORCErrGet(), ErrFile(),
                    KWORCErrLineGet());
    }
}

// Every enumerated service is visited, but only package services are changed; if either list
// cannot be allocated or the enumeration fails, no service is touched.
void ResetUpdateReasons() {
    platform::SzListPtr services(KWORCSzListAlloc(kListBytes));
    platform::SzListPtr custom(KWORCSzListAlloc(kListBytes));
    if (!services || !custom) {
        KWOR_SYSLOG(LOG_ERR, "Failed to alloc list [0x%04X %s:%d]", KWORCErrGet(), ErrFile(), KWORCErrLineGet());
        return;
    }
    if (ZELMServiceEnum(services.Address()) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to enum service [0x%04X %s:%d]", KWORCErrGet(), ErrFile(), KWORCErrLineGet());
        return;
    }
    for (int i = 0; i < services->nItem; ++i) {
        const char* szService = services->rgszItem[i];
        if (ZELMServiceIsPackage(szService)) ResetServiceReason(szService, custom.Address());
    }
}

void ResetReasonsOnOldBuild() {
    char szBuild[kBuildBytes] = {};
    if (KWORCFileGetKeyValue(kInstalledVersion, "buildnumber", szBuild, sizeof szBuild, 0) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get build number [0x%04X %s:%d]", KWORCErrGet(), ErrFile(), KWORCErrLineGet());
        return;
    }
    // The build number must equal "7135" exactly; any other build, or a version file without a
    // readable "buildnumber", leaves every service as it is.
    if (std::strcmp(szBuild, kReasonKeepingBuild) != 0) {
        KWOR_SYSLOG(LOG_ERR, "No need to reset reason for v.%s ", szBuild);
        return;
    }
    KWOR_SYSLOG(LOG_ERR, "Start reset reason for v.%s ", szBuild);
    ResetUpdateReasons();
}

}  // namespace

// The reasons are reset before the failure is reported; the progress file gets the negated code
// under the run's current phase letter, so a result of 3 is written as -3, and the positive code
// is returned.
int FailureTail(FlowRun& run) {
    ResetReasonsOnOldBuild();
    const std::string text = "Failed to accomplish the update! (errno = " + std::to_string(run.result) + ")";
    KWOR_SYSLOG(LOG_ERR, "%s", text.c_str());
    UPDTWriteLog(text.c_str());
    UPDTSetProgress(run.phase, -run.result);
    return run.result;
}

}  // namespace updater_flow
