// Installs the simulated appliance's stand-in programs ("/usr/bin/cksum", ...)
// at their fixed paths inside sim/sandbox.
#pragma once

#include <string>

namespace sim {

// Runs the build tree's tools/install.sh; returns "" or what went wrong.
std::string InstallTools();

// Where the built stand-ins are (before installing).
std::string ToolsDirectory();

}  // namespace sim
