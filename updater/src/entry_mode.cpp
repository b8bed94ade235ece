/*
 * Picks the one job a run of the updater performs, from its parsed options and whether it is a
 * network install, then dispatches to that job. UPDTChooseMode tests the flags in a fixed
 * priority, so the first flag set wins and the update flow is the fallback. UPDTRunMode maps each
 * mode to a single handler. UPDTDisableNcq separately runs an optional disk-tuning script when the
 * script exists.
 */
#include <sys/wait.h>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/shell.h"
#include "updater/entry.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace {
constexpr char kSourceName[] = "updater";

constexpr char kDisableNcqScript[] = "/usr/zelm/etc/rc.d/J30DisableNCQ.sh";
}  // namespace

UpdtMode UPDTChooseMode(const UpdateOptions& opts, bool fNetworkInstall) {
    // The disk check outranks every other option. Outside a network install it becomes a refusal,
    // which UPDTRunMode reports as UPDT_ERR_INVALID.
    if (opts.fDiskCheck) return fNetworkInstall ? UpdtMode::kDiskCheck : UpdtMode::kDiskCheckRefused;
    if (opts.fRecoveryCheck) return UpdtMode::kRecoveryCheck;
    // The installer runs the update itself; the checks and hooks belong to an installed system.
    if (fNetworkInstall) return UpdtMode::kUpdateFlow;
    if (opts.fPreUpdateCheck) return UpdtMode::kPreUpdateCheck;
    if (opts.fPreHooks) return UpdtMode::kPreHooks;
    if (opts.fPostHooks) return UpdtMode::kPostHooks;
    return UpdtMode::kUpdateFlow;
}

int UPDTRunMode(UpdtMode mode, const UpdateOptions& opts) {
    switch (mode) {
    case UpdtMode::kDiskCheck:
        return UPDTDiskCheck();
    case UpdtMode::kDiskCheckRefused:
        KWOR_SYSLOG(LOG_ERR, "Bad parameters: is network install: %d", gfNetworkInstall);
        return UPDT_ERR_INVALID;
    case UpdtMode::kRecoveryCheck:
        return UPDTRecoveryCheck(opts.szRecoveryRoot);
    case UpdtMode::kPreUpdateCheck:
        return UPDTPreUpdateCheck();
    case UpdtMode::kPreHooks:
        return UPDTHookRun(1);
    case UpdtMode::kPostHooks:
        return UPDTHookRun(0);
    case UpdtMode::kUpdateFlow:
        break;
    }
    return UPDTUpdateFlowRun(opts);
}

void UPDTDisableNcq() {
    if (!KWORCFileExist(kDisableNcqScript)) return;
    // The script only tunes the disks: its failure changes nothing.
    char szCmd[sizeof(kDisableNcqScript)];
    const int status = KWORCShellRun(szCmd, sizeof(szCmd), kDisableNcqScript);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) KWOR_SYSLOG(LOG_ERR, "Disable NCQ done");
}
