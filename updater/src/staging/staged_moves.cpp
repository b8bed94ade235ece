#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "staging_internal.h"
#include "updater/settings.h"

namespace updater_staging {
namespace {
constexpr char kSourceName[] = "updater";

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Moves one row's source to the volume, clearing what an earlier run left
// under the staged name first (mv would put a directory inside it).
void MoveRow(StagedRow row, StagingRun& run) {
    const StagedName& name = kStagedNames[row];
    const std::string from = InUpdaterDir(name.szSource);
    const std::string to = OnVolume(name.szStaged);
    if (name.fDirectory && Exists(to) && RemoveTree(to) != 0) KWOR_SYSLOG(LOG_ERR, "remove %s fail [%m]", to.c_str());
    char szCmd[kCommandSize];
    if (MoveWithMv(from, to, szCmd, sizeof szCmd)) {
        run.moved[row] = true;
        return;
    }
    if (row == kToolRow) {
        KWOR_SYSLOG(LOG_ERR, "%s fail.", szCmd);
    } else {
        KWOR_SYSLOG(LOG_ERR, "mv %s to %s/%s fail.", name.szSource, gszVolumePath, name.szStaged);
    }
}

}  // namespace

void MoveStagedFiles(StagingRun& run) {
    for (const StagedRow row : {kPackagesRow, kIndexdbRow, kHdpackRow}) {
        if (Exists(InUpdaterDir(kStagedNames[row].szSource))) MoveRow(row, run);
    }
    // The firmware tool only when it can run.
    if (access(InUpdaterDir(kStagedNames[kToolRow].szSource).c_str(), X_OK) == 0) MoveRow(kToolRow, run);
}

}  // namespace updater_staging
