#include <cerrno>
#include <cstring>
#include <string>

#include "ha/ha.h"
#include "ha/node.h"
#include "platform/file_ptr.h"
#include "platform/shared_path.h"

namespace {

constexpr char kSourceName[] = "node";

// The node status file as a stream; nullptr with errno ENOENT when it or
// its directory is missing, EPERM when the directory or the file is not
// root's or ours (the refusal has had its line).
platform_detail::FilePtr OpenNodeStatusFile() {
    switch (platform::JudgeSharedDirectory(kHADir)) {
        case platform::SharedFile::kMissing: return nullptr;
        case platform::SharedFile::kRefused: errno = EPERM; return nullptr;
        case platform::SharedFile::kTrusted: break;
    }
    return platform::OpenSharedStream(kHANodeStatusPath);
}

// The whole node status file; "" when it cannot be read.
std::string ReadNodeStatusFile() {
    platform_detail::FilePtr file = OpenNodeStatusFile();
    if (!file) {
        if (errno != EPERM) HA_LOG(LOG_ERR, "Failed to open /tmp/ha/ha_node_status: %m");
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
