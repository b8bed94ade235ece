/*
 * Runs when the updater is started as reboot: it sets the next power-on and then powers off
 * instead of rebooting. It returns 1 when the program was not called as reboot, and -1 for a null
 * name or a failed power-on setting. Otherwise it returns poweroff's status.
 */
#include <string_view>

#include "platform/errors.h"
#include "platform/shell.h"
#include "reboot/reboot_paths.h"
#include "updater/reboot.h"

namespace {
constexpr char kSourceName[] = "updater_reboot";
}

int UPDTRebootMain(const char* szArgv0) {
    if (szArgv0 == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "Invalid parameter.");
        return -1;
    }
    std::string_view name = szArgv0;
    // Only the base name is compared, so "/sbin/reboot" matches while "reboot.bak" returns 1.
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name != "reboot") return 1;
    // Powering off without the next power-on set would leave the machine off.
    if (UPDTRebootSetNextPowerOn() != 0) return -1;
    char szCmd[updater_reboot::kCommandMax];
    return updater_reboot::CommandStatus(KWORCShellRun(szCmd, sizeof(szCmd), "/sbin/poweroff"));
}
