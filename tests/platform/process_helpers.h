// Helpers for tests of processes, pipes, locks and credentials.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace zelm::test {

// Runs a piece of a test in a forked child and hands back the text it
// produced: for checks that change process-wide state (ids, signal actions,
// nice value, working directory) or that need a child's own view.
inline std::string InChild(const std::function<std::string()>& body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "<pipe failed>";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return "<fork failed>";
    if (pid == 0) {
        close(ends[0]);
        const std::string report = body();
        for (size_t done = 0; done < report.size();) {
            const ssize_t n = write(ends[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string report;
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof(chunk))) > 0;) report.append(chunk, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += "<child ended with status " + std::to_string(status) + ">";
    }
    return report;
}

// Everything left to read on a stream.
inline std::string ReadAll(FILE* stream) {
    std::string text;
    char chunk[256];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), stream)) > 0;) text.append(chunk, n);
    return text;
}

}  // namespace zelm::test
