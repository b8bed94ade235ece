#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "ha/ha.h"
#include "platform/file_ptr.h"

namespace {
constexpr char kSourceName[] = "ha_check_if_change_priority";

// Argument zero of the storage web-service workers that get the boost.
constexpr std::string_view kBoostedWorkerPrefixes[] = {"zelmscgi_ZELM.Storage.CGI.", "zelmscgi_ZELM.Core.Storage."};
}  // namespace

int HACheckIfChangePriority() {
    if (!HAIsRunning()) return 0;
    char szPath[64];
    std::snprintf(szPath, sizeof(szPath), "/proc/%d/cmdline", static_cast<int>(getpid()));
    char szLine[1024] = {};
    {
        platform_detail::FilePtr file = platform_detail::OpenFile(szPath, "r");
        if (!file) {
            HA_LOG(LOG_ERR, "Failed to open %s", szPath);
            return 0;
        }
        if (std::fgets(szLine, sizeof(szLine), file.get()) == nullptr) {
            HA_LOG(LOG_ERR, "Failed to get cmdline");
            return 0;
        }
    }
    // The line ends at the first NUL: argument zero.
    const std::string_view argv0(szLine);
    for (std::string_view prefix : kBoostedWorkerPrefixes) {
        if (argv0.starts_with(prefix)) return 1;
    }
    return 0;
}
