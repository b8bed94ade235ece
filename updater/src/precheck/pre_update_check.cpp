#include <libgen.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "err_state_log.h"
#include "ha/ha.h"
#include "language.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "precheck_checks.h"
#include "precheck_verdict.h"
#include "updater/modes.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace {
constexpr char kSourceName[] = "updater_util";

using namespace updater_detail;

constexpr size_t kTextsPathSize = 1024;  // the path and its terminating NUL

// The blocking checks, in the order they run; the first that blocks ends the check.
constexpr HardOutcome (*kHardChecks[])(const PrecheckTexts&) = {
    CheckInstalledVersion, CheckLunRoom, CheckLdapOnHa, CheckHaConflictPackages, CheckDisasterRecovery,
};

// The directory part of argument zero, as dirname(3) gives it.
std::string ProgramDirectory(const char* szArgv0) {
    std::string copy(szArgv0);
    return dirname(copy.data());
}

// A language that names exactly one folder of the texts.
bool IsTextsLanguage(std::string_view language) {
    return IsSafeLanguage(language) && !language.empty() && language != ".";
}

// The soft stage and the closing: what the user must be told, written with
// "can_continue" "yes". 0 when there is nothing to tell.
int InformUser(const PrecheckTexts& texts, const std::string& programDir) {
    const std::string packages = PackagesText(texts);
    int64_t extractKilobytes = 0;
    if (!ReadPackageExtractSize(programDir.c_str(), &extractKilobytes)) {
        KWOR_SYSLOG(LOG_ERR, "soft check failed");
        return UPDT_ERR_PRECHECK_REASON;
    }
    const std::string volume =
        CheckPackageSizeFullVolume(extractKilobytes) == 0 ? "" : WithBreak(texts.Get(PrecheckKey::kFullVolume));
    const std::string tabulor = TabulorText(texts);

    const std::string reason = FinalReason(packages + volume + tabulor);
    if (!WriteVerdict(true, reason)) return UPDT_ERR_PRECHECK_REASON;
    if (reason.empty()) return UPDT_OK;
    KWOR_SYSLOG(LOG_ERR, "Inform user or block update flow");
    return UPDT_ERR_PRECHECK_REASON;
}

}  // namespace

int UPDTPreUpdateCheck() try {
    // The passive node of a pair is updated with the active one: nothing to ask.
    if (HAIsRunning() && !HAIsRoleActive()) return UPDT_OK;

    const std::string programDir = ProgramDirectory(gszProgramPath);
    const std::string textsPath = programDir + "/texts/" + gszLanguage + "/strings";
    // Whatever the file says now was written by this run.
    unlink(kVerdictFile);
    if (!IsTextsLanguage(gszLanguage) || textsPath.size() >= kTextsPathSize || !KWORCFileExist(textsPath.c_str())) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get strings! %s" UPDT_ERR_FORMAT, textsPath.c_str(), UPDT_ERR_ARGS);
        return UPDT_ERR_PRECHECK_REASON;
    }
    const PrecheckTexts texts(textsPath);
    for (const auto check : kHardChecks) {
        if (check(texts) != HardOutcome::kPass) return UPDT_ERR_PRECHECK_REASON;
    }
    return InformUser(texts, programDir);
} catch (const std::bad_alloc&) {
    errno = ENOMEM;
    KWOR_SYSLOG(LOG_ERR, "Failed to strdup, err=%m");
    return UPDT_ERR_PRECHECK_REASON;
}
