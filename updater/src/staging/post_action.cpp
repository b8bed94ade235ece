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

int UPDTPostAction(const UpdateOptions& opts, const UPDT_PATCH_VERSION* pPatch) {
    CurrentRun() = {};
    const bool fullUpdate = !opts.fSmallUpdate;
    if (fullUpdate && pPatch == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return UPDT_ERR_STAGE_ARCHIVE;
    }
    if ((fullUpdate || opts.fMigrationCopyOnSmall) && !KWORCConfIsUsbtrove() && !MakeMigrationCopy() &&
        KWORCConfSupportDualHead()) {
        KWOR_SYSLOG(LOG_ERR, "Failed to backup image");
        return UPDT_ERR_MIGRATION_COPY;
    }
    if (!fullUpdate) return UPDT_OK;
    if (!StageArchive(*pPatch, opts.fAlwaysDecompress)) {
        UPDTCleanUpgradeFiles();
        KWOR_SYSLOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
        return UPDT_ERR_STAGE_ARCHIVE;
    }
    UPDTSetProgress('C', kMovesProgress);
    MoveStagedFiles();
    return UPDT_OK;
}
