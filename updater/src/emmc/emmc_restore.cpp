#include <unistd.h>

#include <cerrno>
#include <string>

#include "emmc/emmc_internal.h"
#include "platform/errors.h"
#include "platform/shell.h"

namespace {

constexpr char kSourceName[] = "updater";

using namespace updater_emmc;

// The partition's file `name` as backed up, or removed when the backup has
// none (it was not there before). 0 when the partition holds it as before.
int RestoreFile(std::string_view name) {
    const std::string backup = BackupPath(name);
    const std::string target = BootPath(name);
    if (access(backup.c_str(), F_OK) == 0) {
        char szCmd[kCommandSize];
        const int status = KWORCShellRun(szCmd, sizeof szCmd, "/bin/cp -f %s %s", backup, target);
        KWOR_SYSLOG(LOG_ERR, "Copying file [%s] as [%s], result[%d]", backup.c_str(), target.c_str(), status);
        return ExitCode(status) == 0 ? 0 : -1;
    }
    // Already absent is as it was.
    const int result = unlink(target.c_str()) == 0 || errno == ENOENT ? 0 : -1;
    KWOR_SYSLOG(LOG_ERR, "Removing file [%s], result[%d]", target.c_str(), result);
    return result;
}

}  // namespace

int ZELMBootRestorePatch(UPDT_PATCH_INFO* pTable, int count) {
    if (!BootPartitionMounted("ZELMBootRestorePatch")) return -1;
    bool failed = false;
    bool restored = false;
    for (const UPDT_PATCH_INFO& row : Rows(pTable, count)) {
        if (row.fneedupdate != 1) {
            KWOR_SYSLOG(LOG_ERR, "Skip restoring [%s]", row.szPart);
            continue;
        }
        KWOR_SYSLOG(LOG_ERR, "Restoring [%s]", row.szPart);
        restored = true;
        if (RestoreFile(row.szPart) != 0) {
            KWOR_SYSLOG(LOG_ERR, "Restore [%s] fail, remove it from zelmboot", row.szPart);
            failed = true;
        }
    }
    // The install replaced the partition's list along with the images.
    if (restored && RestoreFile(kListName) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Restore [%s] fail, remove it from zelmboot", kListName);
        failed = true;
    }
    return failed ? -1 : 0;
}
