// Fuzz targets write real files: they run only inside the simulated
// appliance, whose /tmp is private and thrown away.
#pragma once

#include <string>
#include <string_view>

namespace zelm::fuzz {

// Aborts unless the process runs inside sim/sandbox.
void RequireSandbox();

// Replaces the file at `path` with `content`.
void WriteFile(const std::string& path, std::string_view content);

// Stops the run as a finding when `holds` is false.
void Check(bool holds, const char* what);

}  // namespace zelm::fuzz
