// Runs one of this machine's programs for the appliance builders.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Runs argv[0] (a path; no shell, no PATH search) with argv and waits.
// Returns "" when it exits with 0, else what went wrong with the program's
// own output (stdout and stderr) appended.
std::string RunProgram(const std::vector<std::string>& argv);

}  // namespace sim
