// Fuzz targets write real files: they run only inside the simulated
// appliance, whose /tmp is private and thrown away.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace zelm::fuzz {

// Aborts unless the process runs inside sim/sandbox.
void RequireSandbox();

// Replaces the file at `path` with `content`.
void WriteFile(const std::string& path, std::string_view content);

// A stream reader's names from `content`, read through a memory stream;
// checks that the reader does not fail on a stream that reads cleanly.
std::set<std::string> ReadNames(std::string_view content, bool (*reader)(FILE*, std::set<std::string>&));

// Stops the run as a finding when `holds` is false.
void Check(bool holds, const char* what);

}  // namespace zelm::fuzz
