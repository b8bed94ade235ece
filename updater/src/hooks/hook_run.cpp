/*
 * Runs the pre-update or post-update hook table against the installed build number. UPDTHookRun
 * reads the build, then walks the chosen table until it reaches the row with a null action. Each
 * row goes through UPDTHookExecute, which decides by the row's maxBuild whether it applies, and
 * then through UPDTHookRunAction, which runs the action in a forked child. In the pre table, a
 * failing hard row stops the walk and its status is returned; failures in the post table are only
 * logged.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/proc.h"
#include "updater/hooks.h"
#include "updater/modes.h"
#include "version_keys.h"

namespace {

constexpr char kSourceName[] = "updater_hook";
constexpr char kInstalledVersionPath[] = "/etc.defaults/VERSION";
constexpr int kBuildNumberBytes = 16;

// The installed build; 0 (every row runs) when it cannot be read or is no
// 32-bit build number.
uint32_t InstalledBuild() {
    std::string text;
    if (updater_detail::ReadVersionKey(kInstalledVersionPath, "buildnumber", kBuildNumberBytes, &text) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get buildnum from %s", kInstalledVersionPath);
    }
    int64_t build = 0;
    // Values outside 0..UINT32_MAX also give 0: "4294967296", for example, does not fit the return
    // type.
    if (!updater_detail::ParseDecimal(text, &build) || build < 0 || build > UINT32_MAX) return 0;
    return static_cast<uint32_t>(build);
}

int RunPreTable(uint32_t build) {
    for (const UPDT_HOOK* pHook = UPDT_PRE_HOOK_TABLE; pHook->action != nullptr; ++pHook) {
        const int status = UPDTHookExecute(pHook, build);
        // A failing soft row, such as the vault row, is logged by UPDTHookExecute and the walk
        // goes on.
        if (status != 0 && pHook->type == UPDT_HOOK_HARD) {
            KWOR_SYSLOG(LOG_ERR, "upgrade flow is interruptted by hard type pre-hook, err=%d", status);
            return status;
        }
    }
    return 0;
}

int RunPostTable(uint32_t build) {
    for (const UPDT_HOOK* pHook = UPDT_POST_HOOK_TABLE; pHook->action != nullptr; ++pHook) {
        const int status = UPDTHookExecute(pHook, build);
        // The post table's result is 0 whatever its rows return.
        if (status != 0) {
            KWOR_SYSLOG(LOG_ERR, "post-hook of version %d failed, err=%d", static_cast<int>(pHook->maxBuild), status);
        }
    }
    return 0;
}

}  // namespace

int UPDTHookRun(int fIsPre) {
    const uint32_t build = InstalledBuild();
    return fIsPre == 1 ? RunPreTable(build) : RunPostTable(build);
}

int UPDTHookExecute(const UPDT_HOOK* pHook, uint32_t build) {
    if (pHook == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameter");
        return -1;
    }
    // A row with maxBuild 0 runs on any build. Otherwise it runs only while the installed build is
    // at most maxBuild: with maxBuild 23722, build 23800 is skipped and build 23722 runs.
    if (pHook->maxBuild != 0) {
        if (pHook->maxBuild < build) return 0;
        KWOR_SYSLOG(LOG_ERR, "execute hook action for version: %d", static_cast<int>(pHook->maxBuild));
    }
    const int status = UPDTHookRunAction(pHook->action);
    if (status != 0) KWOR_SYSLOG(LOG_ERR, "failed to execute action: %d", static_cast<int>(pHook->maxBuild));
    return status;
}

int UPDTHookRunAction(int (*action)()) {
    if (action == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameter");
        return -1;
    }
    const int pid = KWORCProcFork();
    // _exit keeps the child from running the parent's exit handlers. Only the low 8 bits of the
    // status reach the parent, so an action returning -1 is seen as 255.
    if (pid == 0) _exit(action());
    if (pid < 0) {
        KWOR_SYSLOG(LOG_ERR, "fork failed");
        return -1;
    }
    int status = 0;
    pid_t waited;
    // A wait cut short by a signal is retried, so an interrupt does not pass for a failed child.
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child whose end was not seen has not been seen to succeed.
    if (waited != pid) return -1;
    // An action killed by a signal did not finish: 128 + the signal, as
    // the shell reports it, never success.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
