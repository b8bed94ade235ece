// What the package itself brings for the run: its manufacturing hook, its
// marker that leaves the boot media alone, and its boot-loader script.
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/proc.h"
#include "platform/shell.h"
#include "update_flow_run.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";
constexpr char kManufacturingHook[] = "updater_manutil";
constexpr char kNoFlashMarker[] = "noflashupdate";
constexpr char kBootloaderScript[] = "uboot_do_upd.sh";
// The name the boot-loader step's own lines carry.
constexpr char kBootloaderStep[] = "ZELMRedBootUpdCheckAndApply";
constexpr size_t kCommandSize = 1024;

std::string InUpdaterDir(const char* szName) {
    return std::string(gszUpdaterDir) + "/" + szName;
}

}  // namespace

void RunManufacturingHook() {
    const std::string path = InUpdaterDir(kManufacturingHook);
    if (access(path.c_str(), F_OK) != 0) return;
    KWOR_SYSLOG(LOG_ERR, "%s exist, execute %s", kManufacturingHook, kManufacturingHook);
    if (KWORCExec(path.c_str(), gszUpdaterDir, gszVolumePath, nullptr) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to execute %s", path.c_str());
    }
}

bool FlashUpdateSkipped() {
    if (access(InUpdaterDir(kNoFlashMarker).c_str(), F_OK) == 0) {
        KWOR_SYSLOG(LOG_ERR, "==== Skip flash update ====");
        return true;
    }
    KWOR_SYSLOG(LOG_ERR, "==== Start flash update ====");
    return false;
}

bool RunBootloaderScript(FlowRun& run) {
    if (access(kBootloaderScript, F_OK) != 0) {
        KWOR_SYSLOG(LOG_ERR, "%s(%d): Skip bootloader update, no %s exists", kBootloaderStep, __LINE__,
                    kBootloaderScript);
        return true;
    }
    // The script decides itself whether the boot loader needs it; only a
    // script that could not be run at all stops the update.
    char szCmd[kCommandSize];
    const int status = run.IsGroupUpdate() ? KWORCShellRun(szCmd, sizeof szCmd, "/bin/sh %s -g", kBootloaderScript)
                                           : KWORCShellRun(szCmd, sizeof szCmd, "/bin/sh %s", kBootloaderScript);
    if (status != -1) return true;
    KWOR_SYSLOG(LOG_ERR, "%s(%d):Execute %s Error", kBootloaderStep, __LINE__, szCmd);
    KWOR_SYSLOG(LOG_ERR, "fail to check if the uboot update is needed");
    return Fail(run, UPDT_ERR_PLAN, 'P');
}

}  // namespace updater_flow
