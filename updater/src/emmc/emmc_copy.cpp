#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "emmc/emmc_internal.h"
#include "platform/errors.h"
#include "platform/shell.h"

namespace {
constexpr char kSourceName[] = "updater";
}

namespace updater_emmc {

int BackUpFile(std::string_view name, char* szCmd, size_t cbCmd) {
    const std::string target = BackupPath(name);
    const std::string partial = BackupPath(std::string(".") + std::string(name) + ".part");
    // An earlier run's copy is no backup of this partition.
    if (unlink(target.c_str()) != 0 && errno != ENOENT) {
        KWOR_SYSLOG(LOG_ERR, "fail to remove [%s], %m", target.c_str());
        return -1;
    }
    const int status = KWORCShellRun(szCmd, cbCmd, "cp -f %s %s", BootPath(name), partial);
    if (ExitCode(status) == 0 && std::rename(partial.c_str(), target.c_str()) == 0) return 0;
    // Nothing half-copied may pass for a backup later.
    unlink(partial.c_str());
    return -1;
}

}  // namespace updater_emmc
