#include "sim/appliance/tools.h"

#include "sim/appliance/run.h"

namespace sim {

std::string ToolsDirectory() {
    return ZELM_SIM_TOOLS_DIR;
}

std::string InstallTools() {
    return RunProgram({ToolsDirectory() + "/install.sh"});
}

}  // namespace sim
