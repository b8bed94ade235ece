// The rollback of a run that failed after the boot media were written or
// while the update was staged.
#include "platform/errors.h"
#include "update_flow_run.h"
#include "updater/flash.h"
#include "updater/settings.h"
#include "updater/staging.h"

namespace updater_flow {
namespace {
constexpr char kSourceName[] = "updater";
}  // namespace

void RollBack(FlowRun& run) {
    // "noflashupdate" leaves the boot media alone; the staging is undone all the same.
    if (!run.noRollback && !run.IsGroupUpdate()) {
        RestoreEmmc(run);
        if (UPDTRollBack(run.entries.get(), run.cEntries) < 0) {
            KWOR_SYSLOG(LOG_ERR, "UPDTRollBack() fail");
            run.rollbackFailed = true;
        }
    }
    UPDTCleanUpgradeFiles();
    UPDTMigrationCopyPutBack();
}

}  // namespace updater_flow
