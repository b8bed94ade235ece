/*
 * Hard pre-update checks, each answering with a HardOutcome. kPass means the condition does not
 * apply, and kFailed means system information could not be read. kBlocked comes from Block, which
 * bounds the reason taken from the package's texts, writes a "can_continue=no" verdict and logs a
 * separate line for the system log. The checks share no state, and each one reads what it needs
 * afresh.
 */
#include <string>

#include "err_state_log.h"
#include "ha/ha.h"
#include "intermediate_step.h"
#include "platform/errors.h"
#include "platform/features.h"
#include "platform/keyvalue.h"
#include "platform/proc.h"
#include "platform/servicecfg.h"
#include "platform/shared_path.h"
#include "precheck_checks.h"
#include "precheck_verdict.h"
#include "updater/precheck.h"
#include "updater/version.h"

namespace {
constexpr char kSourceName[] = "updater_util";

constexpr char kPackageTool[] = "/usr/zelm/bin/zelmpkg";
constexpr char kSkipDisasterRecoveryCheck[] = "/tmp/.skip_dr_upgrade_check";
constexpr char kLdapService[] = "ldap-server";
constexpr int kNewestLdapBlockedBuild = 15016;  // later builds run the directory server on a cluster
constexpr char kLdapFailed[] = "Failed to check ldap server enable state.";

}  // namespace

namespace updater_detail {

// BoundReason cuts only past kReasonMaxBytes; for example, a 9000-byte reason comes back with at
// most 8191 bytes, and both sizes are logged.
std::string FinalReason(std::string reason) {
    const size_t length = reason.size();
    if (BoundReason(&reason)) KWOR_SYSLOG(LOG_ERR, "Reason cut from %zu to %zu bytes", length, reason.size());
    return reason;
}

// The user sees the bounded reason, while logText goes only to syslog, so the two may differ.
HardOutcome Block(const std::string& reason, const char* logText) {
    // Whether or not the verdict could be written, the update must not go on.
    WriteVerdict(false, FinalReason(reason));
    KWOR_SYSLOG(LOG_ERR, "%s", logText);
    return HardOutcome::kBlocked;
}

HardOutcome CheckInstalledVersion(const PrecheckTexts& texts) {
    UPDT_SYS_VERSION sys{};
    int err = 0;
    if (UPDTGetSysVersion("/", &sys, &err) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get system info, errorNum = %d", err);
        KWOR_SYSLOG(LOG_ERR, "Failed to parse version to update");
        return HardOutcome::kFailed;
    }
    // Only builds at or below kNewestTooOldBuild block; the reason then names the OS and the
    // intermediate version to update to first.
    if (sys.build > kNewestTooOldBuild) return HardOutcome::kPass;
    KWOR_SYSLOG(LOG_ERR, "orgVYXVersion=%d", sys.version);
    const std::string needed = std::string(sys.os_name) + " " + IntermediateStepVersion(sys);
    return Block(texts.Block(PrecheckKey::kNotEnoughVersion, needed), "Version not enough");
}

HardOutcome CheckLdapOnHa(const PrecheckTexts& texts) {
    if (!HAIsRunning()) return HardOutcome::kPass;
    UPDT_SYS_VERSION sys{};
    int err = 0;
    if (UPDTGetSysVersion("/", &sys, &err) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get system info, errorNum = %d", err);
        KWOR_SYSLOG(LOG_ERR, "%s", kLdapFailed);
        return HardOutcome::kFailed;
    }
    // Blocks only when both hold: the build is at most 15016 and the ldap-server service is
    // enabled. Build 15016 with LDAP enabled blocks, and 15017 passes.
    if (sys.build > kNewestLdapBlockedBuild || !ZELMServiceIsEnabled(kLdapService)) return HardOutcome::kPass;
    return Block(WithBreak(texts.Block(PrecheckKey::kLdapWithXhv)), kLdapFailed);
}

HardOutcome CheckHaConflictPackages(const PrecheckTexts& texts) {
    if (!HAIsRunning()) return HardOutcome::kPass;
    std::string installed;
    // A table id counts as installed when the package tool's "version" query exits 0; names are
    // joined as "a, b", and none found passes.
    for (const char* szId : UPDT_HA_CONFLICT_PKG_TABLE) {
        if (KWORCExec(kPackageTool, "version", szId, nullptr) != 0) continue;
        installed += (installed.empty() ? "" : ", ") + std::string(szId);
    }
    if (installed.empty()) return HardOutcome::kPass;
    return Block(texts.Block(PrecheckKey::kNotSupportedPkgForXhv, installed),
                 "Failed to check if any conflict pkg exists.");
}

HardOutcome CheckDisasterRecovery(const PrecheckTexts& texts) {
    // Only a marker of root's lifts the block: anyone may create a file in "/tmp".
    if (!KWORCConfSystemdrRunning() || platform::SharedMarkerExists(kSkipDisasterRecoveryCheck)) {
        return HardOutcome::kPass;
    }
    return Block(WithBreak(texts.Block(PrecheckKey::kBlockNewVyxDr)), "Failed to upgrade due to some reason in Q9DR.");
}

}  // namespace updater_detail
