// What the parts of the post-action share: the staged names, what this run
// did with each (so a failed run can undo exactly that), and the command
// helpers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "updater/version.h"

namespace updater_staging {

inline constexpr size_t kCommandSize = 4096;

// The names staged on the target volume, by row.
enum StagedRow : int {
    kTarRow,         // "hda1.tgz" decompressed
    kTarGzRow,       // "hda1.tgz" moved
    kListRow,        // the archive's one-line checksum list (written)
    kPackagesRow,
    kIndexdbRow,
    kHdpackRow,
    kToolRow,
    kStagedRowCount,
};

struct StagedName {
    const char* szSource;  // in the update directory; nullptr: written here
    const char* szStaged;  // on the volume
    bool fDirectory;       // removed with "rm -rf"
};

inline constexpr StagedName kStagedNames[kStagedRowCount] = {
    {"hda1.tgz", "ZelmUpgrade.tar", false},
    {"hda1.tgz", "ZelmUpgrade.tar.gz", false},
    {nullptr, "checksum.zelm", false},
    {"packages", "ZelmUpgradePackages", true},
    {"indexdb.txz", "ZelmUpgradeIndexdb.txz", false},
    {"zelmhdpack_img.txz", "ZelmUpgradeZelmhdpackImg.txz", false},
    {"sas_fw_upgrade_tool", "sas_fw_upgrade_tool", true},
};

// What one post-action did to the volume, row by row, and to the
// system-migration copy, so that what ends it undoes exactly that or makes
// it final.
struct StagingRun {
    bool moved[kStagedRowCount] = {};     // moved out of the update directory
    bool produced[kStagedRowCount] = {};  // made on the volume (decompressed, written)
    bool copyKeptAside = false;           // the copy it replaced waits beside the new one
};

// The latest post-action's record until UPDTMigrationCopyPutBack or
// UPDTMigrationCopyDrop ends it; empty before. Those two and
// UPDTCleanUpgradeFiles take no argument, so the record waits here for them.
std::optional<StagingRun>& UnendedRun();

std::string InUpdaterDir(const char* szName);
std::string OnVolume(const char* szName);

// Moves szFrom to szTo with "/bin/mv -f" through the shell runner; true on success.
bool MoveWithMv(const std::string& from, const std::string& to, char* szCmd, size_t cbCmd);

// KWORCExec("/bin/rm", "-rf", path); its result.
int RemoveTree(const std::string& path);

// The system-migration copy: true when it succeeded.
bool MakeMigrationCopy(StagingRun& run);

// The archive with its checksum list: true when it is staged (or there is none).
bool StageArchive(const UPDT_PATCH_VERSION& patch, bool fAlwaysDecompress, StagingRun& run);

// The packages, databases and the tool; failures are only logged.
void MoveStagedFiles(StagingRun& run);

// Removes what is staged on the volume; what `run` moved out of the update
// directory goes back there instead.
void CleanUpgradeFiles(StagingRun& run);

}  // namespace updater_staging
