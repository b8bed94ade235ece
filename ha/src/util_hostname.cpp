#include <cstring>

#include "ha/ha.h"
#include "ha/util.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"
#include "platform/shared_path.h"

namespace {
constexpr char kSourceName[] = "util";
}  // namespace

namespace ha {

bool ReadHostnameLine(FILE* in, char (&out)[kHAHostnameSize]) {
    char line[kHAHostnameSize] = {};
    if (std::fgets(line, sizeof line, in) == nullptr) return false;
    // The files are written with a line end; left on, the name would never
    // equal the configured host names and this node would take its peer's part.
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    if (length == 0) return false;
    std::memcpy(out, line, length + 1);
    return true;
}

}  // namespace ha

int HAGetOriginalHostname(char out[kHAHostnameSize]) {
    if (out == nullptr) {
        HA_LOG(LOG_ERR, "Bad parameter.");
        return -1;
    }
    // Only a file that cannot be opened leads to the kept copy: an empty first
    // file means the name was not recorded, not that it was lost. Anyone may
    // have put the first file in "/tmp": one that is not root's or ours counts
    // as one that cannot be opened.
    platform_detail::FilePtr file = platform::OpenSharedStream(kHAHostnameOriginal);
    if (!file) file = platform_detail::OpenFile(kHAHostnameOriginalKept, "r");
    if (file) {
        char name[kHAHostnameSize] = {};
        if (ha::ReadHostnameLine(file.get(), name)) {
            std::memcpy(out, name, sizeof name);
            return 1;
        }
    }
    const int result = HANetLnxGetHostname(out);
    if (result == 1) return result;
    const char* errFile = KWORCErrFileGet();
    HA_LOG(LOG_ERR, "Failed to get hostname.[0x%04X %s:%d]", KWORCErrGet(), errFile != nullptr ? errFile : "",
           KWORCErrLineGet());
    return result;
}

std::string HAGetOriginalHostnameString() {
    char name[kHAHostnameSize] = {};
    if (HAGetOriginalHostname(name) != 1) {
        HA_LOG(LOG_ERR, "Failed to get hostname.");
        return {};
    }
    return name;
}
