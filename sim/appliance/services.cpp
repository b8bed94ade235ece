/*
 * ServiceFilePath maps each service file layer to its directory as "<dir>/<name>.cfg".
 * BuildService writes the base, override and runtime layers of one service in that order.
 * ClearServices empties all three directories. The position in kDirectories is the layer number
 * used by both functions.
 */
#include "sim/appliance/services.h"

#include "sim/appliance/files.h"

#include <filesystem>
#include <system_error>

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDirectories[] = {"/usr/zelm/etc/zelmservice.d", "/usr/zelm/etc/zelmservice.override",
                                        "/run/zelmservice/service"};

}  // namespace

std::string ServiceFilePath(ServiceFile file, const std::string& name) {
    // The enum value indexes kDirectories directly, so the layers 0, 1 and 2 that BuildService
    // passes select the first, second and third directory.
    return std::string(kDirectories[static_cast<int>(file)]) + "/" + name + ".cfg";
}

// `members` is inserted raw after a comma, and neither argument is escaped. For example, ("yes",
// "") gives `"auto_start": "yes"` followed only by the job map.
std::string ServiceBaseJson(const std::string& autoStart, const std::string& members) {
    return "{\n  \"auto_start\": \"" + autoStart + "\",\n  \"init_job_map\": { \"upstart\": [ \"job\" ] }" +
           (members.empty() ? "" : ",\n  " + members) + "\n}\n";
}

std::string BuildService(const std::string& name, const ServiceFiles& files) {
    const std::optional<std::string>* contents[] = {&files.base, &files.overrides, &files.runtime};
    for (int type = 0; type < 3; ++type) {
        const std::optional<std::string>& content = *contents[type];
        const std::string failed = PlaceFile(ServiceFilePath(static_cast<ServiceFile>(type), name),
                                             content ? FileSpec::Text(*content) : FileSpec::Absent());
        if (!failed.empty()) return failed;
    }
    return "";
}

std::string ClearServices() {
    for (const char* directory : kDirectories) {
        std::error_code error;
        fs::remove_all(directory, error);
        // A directory is recreated only if its removal succeeded, and the first error stops the
        // loop.
        if (!error) fs::create_directories(directory, error);
        if (error) return std::string(directory) + ": " + error.message();
    }
    return "";
}

}  // namespace sim
