// A shell command's exit status from its raw wait status, as the updater's
// steps read it: 255 when no shell ran (or the command was refused), 128 +
// signal when it was killed, as the shell itself would report it, so a killed
// command never reads as success.
#pragma once

#include <sys/wait.h>

namespace updater_detail {

inline int CommandStatus(int raw) {
    if (raw == -1) return 255;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace updater_detail
