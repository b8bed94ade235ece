/*
 * Sets the HA configuration keys and marker files for one role: support is always declared, runha
 * follows the role, and all markers are cleared before the running marker and, for the active
 * node, the role file are written.
 */
#include "sim/appliance/ha_node.h"

#include <filesystem>

#include "sim/appliance/files.h"

namespace sim {
namespace {
namespace fs = std::filesystem;

constexpr char kRunningMarker[] = "/tmp/.ha.running";
constexpr char kNotRunningMarker[] = "/tmp/.ha.not.running";
constexpr char kRoleActive[] = "/tmp/ha_role_active";
}  // namespace

std::string MakeHaNode(HaNode node) {
    const bool runs = node != HaNode::kNotHa;
    if (std::string error = SetConfKeys("/etc.defaults/zelminfo.conf", {{"support_ha", "yes"}}); !error.empty()) {
        return error;
    }
    if (std::string error = SetConfKeys("/etc/zelminfo.conf", {{"runha", runs ? "yes" : "no"}}); !error.empty()) {
        return error;
    }
    std::error_code ec;
    // The not-running marker is only removed here, never written.
    for (const char* path : {kRunningMarker, kNotRunningMarker, kRoleActive}) {
        fs::remove_all(path, ec);
        if (ec) return std::string("cannot remove ") + path + ": " + ec.message();
    }
    if (runs) {
        if (std::string error = WriteFile(kRunningMarker, ""); !error.empty()) return error;
    }
    if (node == HaNode::kActive) return WriteFile(kRoleActive, "");
    return "";
}

}  // namespace sim
