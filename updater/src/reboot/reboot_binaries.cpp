/*
 * Swaps the system's reboot program for the updater and back. Replace renames /sbin/reboot to
 * "/sbin/reboot.bak", and on an installed system it also turns poweroff and halt into copies of
 * that backup. It then copies "updater" from the working directory to /sbin/reboot. Restore moves
 * the backup back and, on an installed system, makes poweroff and halt symlinks to reboot again.
 * Whether the backup exists decides what may run: replace needs it absent and restore needs it
 * present.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/errors.h"
#include "platform/shell.h"
#include "reboot/reboot_paths.h"
#include "updater/reboot.h"

namespace {

using updater_reboot::CommandStatus;
using updater_reboot::kCommandMax;
using updater_reboot::kHalt;
using updater_reboot::kPathMax;
using updater_reboot::kPoweroff;
using updater_reboot::kReboot;

constexpr char kSourceName[] = "updater_reboot";

// "%s.bak" of the reboot program.
struct BackupPath {
    BackupPath() { std::snprintf(szPath, sizeof(szPath), "%s.bak", kReboot); }
    char szPath[kPathMax];
};

bool Exists(const char* szPath) {
    struct stat st;
    // lstat makes even a dangling symlink count as existing.
    return lstat(szPath, &st) == 0;
}

// A program that is not there counts as removed.
bool Remove(const char* szPath) {
    return unlink(szPath) == 0 || errno == ENOENT;
}

int Copy(const char* szFrom, const char* szTo) {
    char szCmd[kCommandMax];
    // 0 means cp exited with success; -a keeps attributes and -f replaces an existing target.
    return CommandStatus(KWORCShellRun(szCmd, sizeof(szCmd), "/bin/cp -af %s %s", szFrom, szTo));
}

int Link(const char* szTarget, const char* szLink) {
    char szCmd[kCommandMax];
    return CommandStatus(KWORCShellRun(szCmd, sizeof(szCmd), "/bin/ln -s %s %s", szTarget, szLink));
}

// Replace's steps after the real program went to its backup.
int InstallSubstitutes(const char* szBackup) {
    // Without /initrd, poweroff and halt are left alone and only reboot is swapped.
    if (updater_reboot::IsInstalledSystem()) {
        if (!Remove(kPoweroff)) {
            KWOR_SYSLOG(LOG_ERR, "failed to remove original poweroff.");
            return -1;
        }
        if (!Remove(kHalt)) {
            KWOR_SYSLOG(LOG_ERR, "failed to remove original halt.");
            return -1;
        }
        // The removed programs become copies of the real reboot, so poweroff and halt keep working
        // while reboot runs the updater.
        if (const int status = Copy(szBackup, kPoweroff); status != 0) {
            KWOR_SYSLOG(LOG_ERR, "failed to create new poweroff.");
            return status;
        }
        if (const int status = Copy(szBackup, kHalt); status != 0) {
            KWOR_SYSLOG(LOG_ERR, "failed to create new halt.");
            return status;
        }
    }
    char szCmd[kCommandMax];
    // "updater" is a relative path, so the caller must run from the directory that holds it.
    const int status = CommandStatus(KWORCShellRun(szCmd, sizeof(szCmd), "/bin/cp -af updater %s", kReboot));
    if (status != 0) KWOR_SYSLOG(LOG_ERR, "failed to create new reboot.");
    return status;
}

}  // namespace

int UPDTRebootReplaceBinaries() {
    const BackupPath backup;
    // A backup already there is the real program saved by an earlier
    // replace: renaming over it would lose it for good.
    if (Exists(backup.szPath)) {
        KWOR_SYSLOG(LOG_ERR, "failed to backup reboot binary. (%s exists)", backup.szPath);
        return -1;
    }
    if (std::rename(kReboot, backup.szPath) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to backup reboot binary.");
        return -1;
    }
    const int result = InstallSubstitutes(backup.szPath);
    // Never leave the machine without its reboot program: back to the
    // removed state, and the failure is still this call's.
    if (result != 0) UPDTRebootRestoreBinaries();
    return result;
}

int UPDTRebootRestoreBinaries() {
    const BackupPath backup;
    if (!Exists(backup.szPath)) {
        KWOR_SYSLOG(LOG_ERR, "backup file does not exist.");
        return -1;
    }
    // A missing replaced reboot counts as removed, so a half-finished replace can still be undone.
    if (!Remove(kReboot)) {
        KWOR_SYSLOG(LOG_ERR, "failed to remove replaced reboot.");
        return -1;
    }
    if (std::rename(backup.szPath, kReboot) != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to restore reboot binary.");
        return -1;
    }
    // A network install stops here with 0, since its poweroff and halt were never touched.
    if (!updater_reboot::IsInstalledSystem()) return 0;
    if (!Remove(kPoweroff)) {
        KWOR_SYSLOG(LOG_ERR, "failed to remove replaced poweroff.");
        return -1;
    }
    if (!Remove(kHalt)) {
        KWOR_SYSLOG(LOG_ERR, "failed to remove replaced halt.");
        return -1;
    }
    // A failure here returns before halt is linked.
    if (const int status = Link(kReboot, kPoweroff); status != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to restore poweroff.");
        return status;
    }
    const int status = Link(kReboot, kHalt);
    if (status != 0) KWOR_SYSLOG(LOG_ERR, "failed to restore halt.");
    return status;
}
