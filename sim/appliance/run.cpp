/*
 * RunProgram runs a program directly and gathers its output. It forks, points the child's stdout
 * and stderr at one pipe and execs the path in argv[0]. The parent reads that pipe to its end
 * before waiting, so a child with a lot of output cannot block on a full pipe.
 */
#include "sim/appliance/run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

std::string RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return "no program";
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program. Only the dup2 copies, which lack
    // that flag, survive the exec.
    if (pipe2(output, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid < 0) {
        close(output[0]);
        close(output[1]);
        return std::string("fork: ") + std::strerror(errno);
    }
    if (pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        execv(args[0], args.data());
        // When execv fails, the child exits with 127 without running the parent's exit handlers,
        // and the result reads "exited with 127".
        _exit(127);
    }
    // The parent drops its write end so that read returns 0 once the child's copies close.
    close(output[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(output[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    std::string what = argv[0] + (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                                    : " was killed by signal " + std::to_string(WTERMSIG(status)));
    if (!text.empty()) what += ": " + text;
    return what;
}

}  // namespace sim
