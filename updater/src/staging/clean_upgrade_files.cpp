#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "staging_internal.h"
#include "updater/staging.h"

namespace {
constexpr char kSourceName[] = "updater";

using namespace updater_staging;

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What this run moved out of the update directory goes back there: it may
// be the package's only copy.
bool MoveBack(StagedRow row) {
    const std::string from = OnVolume(kStagedNames[row].szStaged);
    const std::string to = InUpdaterDir(kStagedNames[row].szSource);
    if (kStagedNames[row].fDirectory && Exists(to) && RemoveTree(to) != 0) {
        KWOR_SYSLOG(LOG_ERR, "remove %s fail [%m]", to.c_str());
    }
    char szCmd[kCommandSize];
    if (MoveWithMv(from, to, szCmd, sizeof szCmd)) return true;
    KWOR_SYSLOG(LOG_ERR, "failed to move %s back to %s", from.c_str(), to.c_str());
    return false;
}

void Remove(StagedRow row) {
    const std::string path = OnVolume(kStagedNames[row].szStaged);
    if (kStagedNames[row].fDirectory) {
        if (RemoveTree(path) != 0) KWOR_SYSLOG(LOG_ERR, "remove %s fail [%m]", path.c_str());
    } else if (unlink(path.c_str()) != 0) {
        KWOR_SYSLOG(LOG_ERR, "unlink %s fail [%m]", path.c_str());
    }
}

}  // namespace

namespace updater_staging {

void CleanUpgradeFiles(StagingRun& run) {
    for (int i = 0; i < kStagedRowCount; ++i) {
        const auto row = static_cast<StagedRow>(i);
        if (!Exists(OnVolume(kStagedNames[row].szStaged))) continue;
        if (run.moved[row]) {
            // Not moved back: left where it is rather than lost.
            if (MoveBack(row)) run.moved[row] = false;
            continue;
        }
        // The volume's list describes an archive; an earlier run's is left alone.
        if (row == kListRow && !run.produced[row]) continue;
        Remove(row);
        run.produced[row] = false;
    }
}

}  // namespace updater_staging

void UPDTCleanUpgradeFiles() {
    // Without a post-action still to be ended, nothing staged is this run's to put back.
    std::optional<StagingRun>& unended = UnendedRun();
    StagingRun none;
    CleanUpgradeFiles(unended ? *unended : none);
}
