/*
 * Judges the configuration cache file at kHAConfCachePath and removes it; a file that is already
 * absent counts as removed, and any other failure is logged.
 */
#include "conf_internal.h"

#include <unistd.h>

#include <cerrno>

#include "ha/conf.h"
#include "ha/ha.h"

namespace {
constexpr char kSourceName[] = "conf";
}  // namespace

namespace ha {

platform::SharedFile CheckConfCache() {
    return platform::JudgeSharedFile(kHAConfCachePath);
}

bool DropConfCache() {
    if (unlink(kHAConfCachePath) == 0 || errno == ENOENT) return true;
    HA_LOG(LOG_WARNING, "Failed to remove /tmp/.ha.conf: %m");
    return false;
}

}  // namespace ha
