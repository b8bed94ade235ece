#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "emmc/emmc_internal.h"
#include "platform/errors.h"
#include "platform/shell.h"
#include "updater/settings.h"

namespace {

constexpr char kSourceName[] = "updater";

using namespace updater_emmc;

bool Absent(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The partition's checksum list, which the install replaces; when it has
// none, no earlier run's copy may stand for it.
bool BackUpList(char* szCmd, size_t cbCmd) {
    if (!Absent(BootPath(kListName))) return BackUpFile(kListName, szCmd, cbCmd) == 0;
    const std::string stale = BackupPath(kListName);
    if (unlink(stale.c_str()) == 0 || errno == ENOENT) return true;
    KWOR_SYSLOG(LOG_ERR, "fail to remove [%s], %m", stale.c_str());
    return false;
}

}  // namespace

int ZELMBootBackupPatch(UPDT_PATCH_INFO* pTable, int count) {
    if (!BootPartitionMounted("ZELMBootBackupPatch")) return -1;
    char szCmd[kCommandSize];
    if (ExitCode(KWORCShellRun(szCmd, sizeof szCmd, "/bin/mkdir -p %s/%s", gszVolumePath, kBootBackupDir)) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to create %s.", kBootBackupDir);
        return -1;
    }
    for (const UPDT_PATCH_INFO& row : Rows(pTable, count)) {
        if (row.fneedupdate != 1 || BackUpFile(row.szPart, szCmd, sizeof szCmd) == 0) continue;
        // An optional image that was never installed has nothing to back up:
        // a restore removes the new one. One that is installed needs its
        // backup as much as a required one, or that restore would delete it.
        if (row.fRequired == 0 && Absent(BootPath(row.szPart)) && Absent(BackupPath(row.szPart))) continue;
        KWOR_SYSLOG(LOG_ERR, "fail to backup images. %s", szCmd);
        return -1;
    }
    if (!BackUpList(szCmd, sizeof szCmd)) {
        KWOR_SYSLOG(LOG_ERR, "fail to backup images. %s", szCmd);
        return -1;
    }
    return 0;
}
