#include "wait_child.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace updater_detail {
namespace {

constexpr int kTickMs = 900;  // under a second, whatever the tick costs
// Without a process descriptor (older kernels) the end is looked for this often.
constexpr useconds_t kFallbackPollUs = 50000;

// 1: ended (*status filled), 0: still running, -1: cannot be waited for.
int Reap(pid_t pid, int* status) {
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

int WaitChildTicking(pid_t pid, const std::function<void()>& tick) {
    // A process descriptor becomes readable the moment the child ends.
    platform_detail::UniqueFd ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    int status = 0;
    for (;;) {
        tick();
        const int state = Reap(pid, &status);
        if (state != 0) return state > 0 ? status : -1;
        if (!ended) {
            for (int waited = 0; waited < kTickMs * 1000 && Reap(pid, &status) == 0; waited += kFallbackPollUs) {
                usleep(kFallbackPollUs);
            }
            continue;
        }
        pollfd watch{ended.get(), POLLIN, 0};
        while (poll(&watch, 1, kTickMs) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace updater_detail
