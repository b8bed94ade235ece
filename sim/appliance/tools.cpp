#include "sim/appliance/tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

std::string ToolsDirectory() {
    return ZELM_SIM_TOOLS_DIR;
}

std::string InstallTools() {
    const std::string script = ToolsDirectory() + "/install.sh";
    pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return script + " failed";
    return "";
}

}  // namespace sim
