/*
 * Puts the appliance's identity answers in place as fixed files or configuration keys, written
 * through the helpers of files.h; each function returns "" or an error.
 */
#include "sim/appliance/identity.h"

#include "sim/devices/auxv.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace sim {
namespace {

constexpr const char* kDualHeadMarkers[] = {"/tmp/.dualhead", "/tmp/.not.dualhead"};

}  // namespace

std::string LayOutSerials(const SerialSpec& spec) {
    // The braced list evaluates its three placements left to right before FirstError picks, so a
    // failing serial does not stop the other two.
    return FirstError({PlaceFile(kSerialPath, spec.serial), PlaceFile(kCustomSerialPath, spec.customSerial),
                       PlaceFile(kDvyxSerialPath, spec.dvyxSerial)});
}

std::string LayOutClusterStorage(const ClusterStorageSpec& spec) {
    std::string result = SetConfKey(kLiveConfPath, "join_vyx_cms", spec.joined);
    if (!result.empty()) return result;
    // Without storageConf the file is removed; with it, only the keys that are set are written, so
    // the file may be empty.
    if (!spec.storageConf) return PlaceFile(kStorageConfPath, FileSpec::Absent());
    std::string conf;
    if (spec.glusterId) conf += "gluster_id=" + *spec.glusterId + "\n";
    if (spec.role) conf += "role=" + *spec.role + "\n";
    return PlaceFile(kStorageConfPath, FileSpec::Text(conf));
}

std::string LayOutNetwork(const NetworkSpec& spec) {
    return FirstError({PlaceFile(kNetifCountPath, spec.count), PlaceFile(kMacAddressesPath, spec.macAddresses)});
}

std::string SetHardwareCapabilities(const HardwareCapabilities& word) {
    // The word is written in decimal with a newline, or "none" when it is empty.
    return WriteFile(SIM_HWCAP, word ? std::to_string(*word) + "\n" : "none\n");
}

std::string LayOutDualHead(bool supported) {
    for (const char* marker : kDualHeadMarkers) {
        std::error_code error;
        std::filesystem::remove(marker, error);
        if (error) return std::string("cannot remove ") + marker + ": " + error.message();
    }
    return SetConfKey(kDefaultConfPath, "support_dual_head", supported ? "yes" : "no");
}

}  // namespace sim
