#include <cerrno>
#include <cstring>
#include <string>

#include "ha/ha.h"
#include "ha/node.h"
#include "platform/file_ptr.h"

namespace {

constexpr char kSourceName[] = "node";

// The whole node status file; "" when it cannot be read.
std::string ReadNodeStatusFile() {
    platform_detail::FilePtr file = platform_detail::OpenFile(kHANodeStatusPath, "r");
    if (!file) {
        HA_LOG(LOG_ERR, "Failed to open /tmp/ha/ha_node_status: %m");
        return {};
    }
    std::string content;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) content.append(block, got);
    return content;
}

}  // namespace

int HANodeGetCrmStatus(const char* host) {
    const auto bits = ha::ParseNodeStatus(ReadNodeStatusFile());
    if (host == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return 0;
    }
    const auto found = bits.find(host);
    return found != bits.end() ? found->second : 0;
}
