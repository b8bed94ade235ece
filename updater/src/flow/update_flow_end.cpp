// What every update run does at its end, after success and after a
// failure alike: the flash dumps go, the kernel's flash buffer is released,
// and the run returns to the directory it started in.
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/proc.h"
#include "update_flow_run.h"
#include "updater/flash.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace updater_flow {
namespace {
constexpr char kSourceName[] = "updater";
}  // namespace

void RemoveDumps(const FlowRun& run) {
    const std::string dumps = std::string(gszUpdaterDir) + "/" + kFlashBackupDir;
    if (run.rollbackFailed) {
        KWOR_SYSLOG(LOG_ERR, "keep %s: the flash was not restored and it holds the old partitions", dumps.c_str());
        return;
    }
    const int result = KWORCExec("/bin/rm", "-rf", dumps.c_str(), nullptr);
    if (result != 0) KWOR_SYSLOG(LOG_ERR, "fail to remove %s [%d]", dumps.c_str(), result);
}

void EndRun(FlowRun& run) {
    if (!CallMtdBufferSyscall(0)) run.result = UPDT_ERR_SYSCALL;
    run.entries.reset();
    run.cEntries = 0;
    if (fchdir(run.startDir.get()) != 0) run.result = UPDT_ERR_RETURN_CWD;
    run.startDir.reset();
}

}  // namespace updater_flow
