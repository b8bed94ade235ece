// The update itself: the fixed sequence of steps from the package's
// directory to the staged update, the rollback when a late step fails, and
// the end every run shares.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/errors.h"
#include "update_flow_run.h"
#include "updater/flash.h"
#include "updater/modes.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/settings.h"
#include "updater/staging.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";
constexpr char kCongratulations[] =
    "Congratulations!! The update has been completed!! Do configupdate when next bootup.";

enum class Outcome {
    kDone,
    kFailed,     // the end step and the failure tail follow
    kRollBack,   // the rollback first
    kDirLost,    // "." could not be opened: straight to the failure tail
};

void LoadBootTables(FlowRun& run) {
    if (gfSupportEmmcBoot) {
        std::copy(std::begin(UPDT_BOOT_PATCH_TABLE), std::end(UPDT_BOOT_PATCH_TABLE), run.emmcTable);
        KWOR_SYSLOG(LOG_ERR, "The Emmc exist.");
    }
    UPDTLoadMtdTables();
    KWOR_SYSLOG(LOG_ERR, "This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
}

// The boot loader, the eMMC boot images and the raw flash.
Outcome PatchBootMedia(FlowRun& run) {
    LoadBootTables(run);
    const DirStep dir = EnterUpdateDir(run);
    if (dir != DirStep::kEntered) return dir == DirStep::kOpenFailed ? Outcome::kDirLost : Outcome::kFailed;
    Progress(run, 'A', 10);
    if (!CallMtdBufferSyscall(1)) {
        Fail(run, UPDT_ERR_SYSCALL, 'A');
        return Outcome::kFailed;
    }
    Progress(run, 'P', 0);
    if (!RunBootloaderScript(run) || (gfSupportEmmcBoot && !PatchEmmc(run))) return Outcome::kFailed;
    run.flashStepEntered = true;
    if (PatchRawFlash(run)) return Outcome::kDone;
    if (run.result == UPDT_ERR_FLASH_WRITE) return Outcome::kRollBack;
    // The flash was never written: only the new eMMC images go.
    RestoreEmmc(run);
    return Outcome::kFailed;
}

// The staged files must be on the volume's disk before the run says so.
void SyncVolume() {
    platform_detail::UniqueFd volume(open(gszVolumePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!volume || syncfs(volume.get()) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to sync %s, errno = %d, %s", gszVolumePath, errno, std::strerror(errno));
    }
}

bool StageUpdate(FlowRun& run) {
    Progress(run, 'C', 0);
    if (!run.IsGroupUpdate()) {
        const int result = UPDTPostAction(run.opts, &run.patch);
        if (result != 0) return Fail(run, result, 'C');
    }
    Progress(run, 'C', 100);
    KWOR_SYSLOG(LOG_ERR, "==== Finish updater post-action ====");
    SyncVolume();
    Progress(run, run.opts.fFinalPhaseS ? 'S' : 'R', 0);
    KWOR_SYSLOG(LOG_ERR, "%s", kCongratulations);
    UPDTWriteLog(kCongratulations);
    // The new system-migration copy is in place for good.
    UPDTMigrationCopyDrop();
    return true;
}

Outcome RunSteps(FlowRun& run) {
    if (!AnalysePackage(run)) return Outcome::kFailed;
    RunManufacturingHook();
    if (FlashUpdateSkipped()) {
        run.noRollback = true;
    } else if (const Outcome media = PatchBootMedia(run); media != Outcome::kDone) {
        return media;
    }
    return StageUpdate(run) ? Outcome::kDone : Outcome::kRollBack;
}

}  // namespace
}  // namespace updater_flow

int UPDTUpdateFlowRun(const UpdateOptions& opts) {
    using namespace updater_flow;
    FlowRun run(opts);
    const DirStep dir = EnterUpdateDir(run);
    if (dir == DirStep::kOpenFailed) return FailureTail(run);
    const Outcome outcome = dir == DirStep::kEntered ? RunSteps(run) : Outcome::kFailed;
    if (outcome == Outcome::kDirLost) return FailureTail(run);
    if (outcome == Outcome::kRollBack) RollBack(run);
    if (run.flashStepEntered) RemoveDumps(run);
    EndRun(run);
    if (run.result != 0) return FailureTail(run);
    UPDTSetProgress(run.phase, 0);
    return UPDT_OK;
}
