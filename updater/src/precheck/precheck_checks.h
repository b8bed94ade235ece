// The steps of the pre-update check (UPDTPreUpdateCheck). Hard checks block
// the update: they write the verdict "no" with their reason themselves.
// Soft checks produce a text for the user, empty when there is nothing to
// tell; the closing writes them together.
#pragma once

#include <cstdint>
#include <string>

#include "precheck_text.h"

namespace updater_detail {

enum class HardOutcome {
    kPass,     // nothing blocks: the next check runs
    kBlocked,  // the verdict "no" and the reason are written (or their write failed)
    kFailed,   // the check could not run; nothing written
};

// Logs `logText` ("%s:%d <logText>") and writes "no" with the bounded reason.
HardOutcome Block(const std::string& reason, const char* logText);

// The reason as written: bounded, with a log line when it was cut.
std::string FinalReason(std::string reason);

// H1: an installed build too old for any update (up to 7320).
HardOutcome CheckInstalledVersion(const PrecheckTexts& texts);

// H2: an internal volume with at most 100 MiB free whose iSCSI configuration holds LUNs.
HardOutcome CheckLunRoom(const PrecheckTexts& texts);

// H3, while high availability runs: the directory server enabled on an installed build up to 15016.
HardOutcome CheckLdapOnHa(const PrecheckTexts& texts);

// H4, while high availability runs: installed packages that a cluster cannot update with.
HardOutcome CheckHaConflictPackages(const PrecheckTexts& texts);

// H5: system disaster recovery runs, unless "/tmp/.skip_dr_upgrade_check" exists.
HardOutcome CheckDisasterRecovery(const PrecheckTexts& texts);

// S1: the enabled packages of the incompatible and never-supported tables.
std::string PackagesText(const PrecheckTexts& texts);

// S2: the package's extract size in kilobytes, from its VERSION in szProgramDir;
// false (logged) when it cannot be read or is negative.
bool ReadPackageExtractSize(const char* szProgramDir, int64_t* pKilobytes);

// S3: 0 when an internal volume has room for twice the package's extract
// size (kilobytes), or when there are only external volumes; else -1.
int CheckPackageSizeFullVolume(int64_t extractKilobytes);

// S4: an installed Tabulor package of major version 1 or 2.
std::string TabulorText(const PrecheckTexts& texts);

}  // namespace updater_detail
