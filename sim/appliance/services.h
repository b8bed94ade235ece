// The simulated appliance's system services: the JSON description files of
// one service (base, override, runtime), written from JSON text or any raw
// bytes, at the appliance's fixed paths inside sim/sandbox.
#pragma once

#include <optional>
#include <string>

namespace sim {

enum class ServiceFile { kBase = 0, kOverride = 1, kRuntime = 2 };

// The file of one type; std::nullopt: the service has no such file.
struct ServiceFiles {
    std::optional<std::string> base;
    std::optional<std::string> overrides;
    std::optional<std::string> runtime;
};

// "/usr/zelm/etc/zelmservice.d/<name>.cfg" and its two siblings.
std::string ServiceFilePath(ServiceFile file, const std::string& name);

// A base file that passes the rules: "auto_start" and an "init_job_map" with
// one "upstart" job, then `members` (JSON members with no leading comma,
// e.g. "\"pause\": \"yes\"").
std::string ServiceBaseJson(const std::string& autoStart = "yes", const std::string& members = "");

// Writes the service's files, making their directories, and removes the
// files it is not given. "" or what went wrong.
std::string BuildService(const std::string& name, const ServiceFiles& files);

// Leaves the three service directories empty, as a fresh appliance has them
// (the "error" folder of invalid base files goes too). "" or what went wrong.
std::string ClearServices();

}  // namespace sim
