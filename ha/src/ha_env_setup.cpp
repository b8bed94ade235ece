/*
 * Prepares the environment for the cluster tools. PATH gets the package's bin and sbin directories
 * in front and /usr/local/bin at the end, each only when it is not already an element. OCF_ROOT is
 * set to the package's resource agent root.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ha/ha.h"
#include "ha/status.h"

namespace {

constexpr char kSourceName[] = "ha";
constexpr char kPackageBin[] = "/var/packages/Pairvane/target/usr/bin";
constexpr char kPackageSbin[] = "/var/packages/Pairvane/target/sbin";
constexpr char kLocalBin[] = "/usr/local/bin";
constexpr char kOcfRoot[] = "/var/packages/Pairvane/target/lib/ocf/";

// Whole elements only: "/opt/usr/local/bin" is not "/usr/local/bin".
bool HasElement(std::string_view path, std::string_view element) {
    // Example: for "/usr/bin:/bin" and "/bin", the piece "/usr/bin" fails, then find reaches npos
    // and the last piece "/bin" matches.
    for (size_t start = 0;;) {
        const size_t end = path.find(':', start);
        if (path.substr(start, end - start) == element) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// Joins the non-empty parts: an empty element would mean the working directory.
void Append(std::string& path, std::string_view part) {
    if (part.empty()) return;
    if (!path.empty()) path += ':';
    path += part;
}

}  // namespace

int HAEnvSetup() {
    const char* current = std::getenv("PATH");
    const std::string old = current != nullptr ? current : "";
    std::string path;
    if (!HasElement(old, kPackageBin)) Append(path, kPackageBin);
    if (!HasElement(old, kPackageSbin)) Append(path, kPackageSbin);
    // Example: PATH "/usr/bin" becomes kPackageBin:kPackageSbin:/usr/bin:/usr/local/bin; an unset
    // or empty PATH gives just the three added directories.
    Append(path, old);
    if (!HasElement(old, kLocalBin)) Append(path, kLocalBin);
    if (setenv("PATH", path.c_str(), 1) != 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(errno));
        return -1;
    }
    if (setenv("OCF_ROOT", kOcfRoot, 1) != 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(errno));
        return -1;
    }
    return 0;
}
