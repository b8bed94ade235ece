/*
 * Runs the update's post-action: it starts a fresh record in the shared unended slot, makes the
 * system-migration copy when asked for, and then, for a full update, stages the archive and moves
 * the remaining files onto the volume.
 */
#include "platform/errors.h"
#include "platform/features.h"
#include "staging_internal.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/staging.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr int kMovesProgress = 70;

using namespace updater_staging;

}  // namespace

std::optional<StagingRun>& updater_staging::UnendedRun() {
    static std::optional<StagingRun> unended;
    return unended;
}

int UPDTPostAction(const UpdateOptions& opts, const UPDT_PATCH_VERSION* pPatch) {
    // Each call keeps its own record: what an earlier call left without an
    // end is a leftover here, like what a run cut short left.
    StagingRun& run = UnendedRun().emplace();
    const bool fullUpdate = !opts.fSmallUpdate;
    if (fullUpdate && pPatch == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return UPDT_ERR_STAGE_ARCHIVE;
    }
    // A failed copy is fatal only where dual-head support is reported; elsewhere the run goes on,
    // and on USB trove configurations no copy is tried.
    if ((fullUpdate || opts.fMigrationCopyOnSmall) && !KWORCConfIsUsbtrove() && !MakeMigrationCopy(run) &&
        KWORCConfSupportDualHead()) {
        KWOR_SYSLOG(LOG_ERR, "Failed to backup image");
        return UPDT_ERR_MIGRATION_COPY;
    }
    if (!fullUpdate) return UPDT_OK;
    if (!StageArchive(*pPatch, opts.fAlwaysDecompress, run)) {
        // Removes what this run made on the volume and moves back what it took from the update
        // directory.
        CleanUpgradeFiles(run);
        KWOR_SYSLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
        return UPDT_ERR_STAGE_ARCHIVE;
    }
    UPDTSetProgress('C', kMovesProgress);
    MoveStagedFiles(run);
    return UPDT_OK;
}
