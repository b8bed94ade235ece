#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/status.h"
#include "libcrm_internal.h"
#include "platform/errors.h"
#include "platform/heap_ptr.h"
#include "platform/proc.h"
#include "platform/strutil.h"

namespace {

constexpr char kSourceName[] = "libcrm";
constexpr int kLocateNotRunning = 234;  // the tool's status for a resource that runs nowhere

// The node name of one location line: after the first ":" and the character
// that follows it, up to the next blank. None for a line without ":" or whose
// ":" is its last character (the name would start beyond the line).
std::optional<std::string_view> NodeOfLine(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 1 >= line.size()) return std::nullopt;
    const std::string_view name = line.substr(colon + 2);
    return name.substr(0, name.find(' '));
}

bool LocatedCleanly(int status) {
    return status >= 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kLocateNotRunning);
}

}  // namespace

namespace ha {

bool ReadResourceLocations(FILE* in, std::set<std::string>& names) {
    char* raw = nullptr;
    size_t capacity = 0;
    while (getline(&raw, &capacity, in) >= 0) {
        // Trimmed as the tool's lines come, NUL bytes included: the name ends at the first.
        if (KWORCStrTrimSpace(raw, nullptr) <= 0) continue;
        if (const auto name = NodeOfLine(raw)) names.emplace(*name);
    }
    const platform_detail::HeapPtr<char> owned(raw);
    return std::ferror(in) == 0;
}

bool AllEndResourcesRunOn(const char* host) {
    for (const char* resource : {"CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST", "DRBD"}) {
        if (HACrmLocateResource(host, resource) != 1) return false;
    }
    return true;
}

}  // namespace ha

int HACrmLocateResource(const char* szHost, const char* szResource) {
    if (szResource == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return 0;
    }
    if (HAIsClusterRunning() == 0) return 0;
    if (!ha::IsPlainId(szResource)) {
        HA_LOG(LOG_ERR, "Refused the id: not a plain id");
        return 0;
    }
    std::set<std::string> names;
    bool located = false;
    if (FILE* tool = KWORCProcPopen(kHACrmResource, "r", "--resource", szResource, "--locate", nullptr)) {
        const bool read = ha::ReadResourceLocations(tool, names);
        const int status = KWORCProcPclose(tool);
        located = read && LocatedCleanly(status);
    }
    if (!located) {
        HA_LOG(LOG_ERR, "Failed to get resource location of %s", szResource);
        return 0;
    }
    if (szHost != nullptr) return names.count(szHost) != 0 ? 1 : 0;
    return names.empty() ? 0 : 1;
}

int HACrmIsResourceRunning(const char* szResource) {
    return HACrmLocateResource(nullptr, szResource);
}
