/*
 * Path and command helpers for staging: names joined under the update directory or the target
 * volume, moves through the shell's mv, and recursive removal.
 */
#include "platform/errors.h"
#include "platform/proc.h"
#include "staging_internal.h"
#include "updater/progress.h"
#include "updater/settings.h"

namespace updater_staging {
namespace {
constexpr char kSourceName[] = "updater";
}  // namespace

std::string InUpdaterDir(const char* szName) {
    return std::string(gszUpdaterDir) + "/" + szName;
}

std::string OnVolume(const char* szName) {
    return std::string(gszVolumePath) + "/" + szName;
}

bool MoveWithMv(const std::string& from, const std::string& to, char* szCmd, size_t cbCmd) {
    if (KWORCShellFormat(szCmd, cbCmd, "/bin/mv -f %s %s", from, to) < 0) {
        KWOR_SYSLOG(LOG_ERR, "command to move %s does not fit", from.c_str());
        return false;
    }
    return UPDTExecute(szCmd) == 0;
}

// The "--" keeps a path that begins with "-" from being read as an rm option.
int RemoveTree(const std::string& path) {
    return KWORCExec("/bin/rm", "-rf", "--", path.c_str(), nullptr);
}

}  // namespace updater_staging
