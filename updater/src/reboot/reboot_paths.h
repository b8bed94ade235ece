// What the reboot helpers share: the programs they swap and the commands'
// exit statuses.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "../command_status.h"

namespace updater_reboot {

inline constexpr char kReboot[] = "/sbin/reboot";
inline constexpr char kPoweroff[] = "/sbin/poweroff";
inline constexpr char kHalt[] = "/sbin/halt";
inline constexpr char kInitrd[] = "/initrd";  // present on an installed system, not in a network install
inline constexpr int kPathMax = 4096;
inline constexpr int kCommandMax = 4096;

using updater_detail::CommandStatus;

inline bool IsInstalledSystem() {
    return access(kInitrd, F_OK) == 0;
}

}  // namespace updater_reboot
