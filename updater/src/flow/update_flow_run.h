// The state of one update run and the steps the flow driver strings
// together. Each step reports its failure by setting the run's result code
// and phase letter (Fail) and returning false.
#pragma once

#include "platform/heap_ptr.h"
#include "platform/mtd.h"
#include "platform/unique_fd.h"
#include "updater/emmc.h"
#include "updater/modes.h"
#include "updater/version.h"

namespace updater_flow {

struct FlowRun {
    explicit FlowRun(const UpdateOptions& options) : opts(options) {}

    const UpdateOptions& opts;
    platform_detail::UniqueFd startDir;  // the directory the end step returns to
    UPDT_PATCH_VERSION patch{};          // full update: filled by the analysis
    int result = 0;
    char phase = 'A';
    // The flash image directory as read before the write, kept for the rollback.
    platform_detail::HeapPtr<MTD_FIS_ENTRY> entries;
    int cEntries = 0;
    bool noRollback = false;  // the boot media were left alone ("noflashupdate")
    UPDT_PATCH_INFO emmcTable[kBootPatchRows] = {};
    bool flashStepEntered = false;  // "b@ckup" may exist
    bool emmcInstalled = false;     // new images on the eMMC, backed up first
    bool rollbackFailed = false;    // "b@ckup" holds the only copy of the old flash

    bool IsGroupUpdate() const;
    bool IsFullUpdate() const;
};

// Sets the result code and the phase letter of a failed step; returns false.
bool Fail(FlowRun& run, int code, char phase);

// Writes the progress file and makes `phase` the run's current letter.
void Progress(FlowRun& run, char phase, int value);

// ---- directory ----

enum class DirStep { kEntered, kOpenFailed, kEnterFailed };

// Keeps "." open in run.startDir, finds the update directory from argument
// zero, enters it and makes gszUpdaterDir absolute. kOpenFailed: code 1;
// kEnterFailed: code 3.
DirStep EnterUpdateDir(FlowRun& run);

// ---- before the boot media ----

// The analysis of the kind of update; false with its code.
bool AnalysePackage(FlowRun& run);

// A small update's analysis: the package's "unique" against the system's.
bool CheckSmallUpdate(FlowRun& run);

// The package's manufacturing hook, when it brings one; only logged.
void RunManufacturingHook();

// True when the package asks to leave the boot media alone.
bool FlashUpdateSkipped();

// System call 405 with `argument`; false when it failed other than with
// ENOSYS ("extramsg" is set then).
bool CallMtdBufferSyscall(long argument);

// The package's boot-loader script, when present; false (code 19) only
// when no shell could run it.
bool RunBootloaderScript(FlowRun& run);

// ---- boot media ----

// The eMMC boot images: mount, back up, install, verify; restored again on
// a failed install or verification.
bool PatchEmmc(FlowRun& run);

// Puts the backed-up eMMC images back, onto the mounted boot partition only.
void RestoreEmmc(FlowRun& run);

// The raw flash: directory, plan, dumps, write.
bool PatchRawFlash(FlowRun& run);

// ---- the end of a run ----

// Boot media back from their backups and the staging undone, as far as
// this run changed them.
void RollBack(FlowRun& run);

// Removes the flash dumps, unless they hold the only copy of the old flash.
void RemoveDumps(const FlowRun& run);

// System call 405 with 0, the records freed, back to the start directory.
void EndRun(FlowRun& run);

// The reason reset of build 7135, the failure log lines and the negated
// code in the progress file; returns the result code.
int FailureTail(FlowRun& run);

}  // namespace updater_flow
