/*
 * Runs the IPaddr2 agent directly through fork and execve to stop or start the address, and
 * switches the IP resource's is-managed meta-parameter through the resource tool under
 * CrmOperationLock. HACrmRestartIP orders these calls: unmanage, stop, start, then manage again.
 * If stopping or starting fails it returns -1 and leaves IP unmanaged.
 */
#include <unistd.h>

#include <array>

#include "ha/crm.h"
#include "ha/ha.h"
#include "libcrm_internal.h"
#include "platform/child_wait.h"

namespace {

constexpr char kSourceName[] = "libcrm";
constexpr char kIPResource[] = "IP";

// Slot 7 gets "true" or "false" on each call; slot 8 stays nullptr and ends the list.
constexpr std::array<const char*, 9> kSetManagedArgv{
    kHACrmResource, "--resource", kIPResource, "--set-parameter", "is-managed", "--meta", "--parameter-value",
    nullptr, nullptr,
};

}  // namespace

// Returns 1 only when the child exits with code 0. A fork failure, a wait failure, a nonzero exit,
// or an exec failure (reported through _exit(1)) all give 0.
int HACrmRunIPaddr2(int fStop) {
    // Everything the child needs is ready before the fork: between fork and
    // exec it only calls execve.
    const char* const argv[] = {kHACrmIPaddr2, fStop != 0 ? "stop" : "start", nullptr};
    // The agent gets this one environment entry and nothing inherited.
    const char* const envp[] = {kHACrmOcfRootEnv, nullptr};
    // A caller that ignores SIGCHLD would otherwise lose the agent's status
    // and read a working agent as failed.
    const platform_detail::ChildStatusKept statusKept;
    const pid_t child = fork();
    if (child < 0) {
        HA_LOG(LOG_ERR, "Failed to fork process: %m");
        return 0;
    }
    if (child == 0) {
        execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        _exit(1);
    }
    int status = 0;
    if (platform_detail::WaitForChild(child, &status) != 0) return 0;
    return platform_detail::ExitCodeOf(status) == 0 ? 1 : 0;
}

int HACrmSetIPManaged(int fManaged) {
    const ha::CrmOperationLock lock;
    if (!lock.taken()) HA_LOG(LOG_ERR, "Failed to lock file for operating %s", kIPResource);
    auto argv = kSetManagedArgv;
    argv[7] = fManaged != 0 ? "true" : "false";
    // Waits for HACrmIsManaged to report 1 or 0 to match the request; the outcome is ignored and 0
    // is returned.
    HACrmRunAndCheck(kIPResource, HACrmIsManaged, fManaged != 0 ? 1 : 0, argv.data());
    return 0;
}

// 1 only when HACrmIsManaged returns exactly 0.
int HACrmIsIPUnmanaged() {
    return HACrmIsManaged(kIPResource) == 0 ? 1 : 0;
}

int HACrmUnmanageIP() {
    HA_LOG(LOG_NOTICE, "HA crm unmanage IP");
    return HACrmSetIPManaged(0);
}

int HACrmManageIP() {
    HA_LOG(LOG_NOTICE, "HA crm manage IP");
    return HACrmSetIPManaged(1);
}

int HACrmRestartIP() {
    HACrmUnmanageIP();
    if (HACrmRunIPaddr2(1) == 0) {
        HA_LOG(LOG_ERR, "Failed to stop ip");
        return -1;
    }
    if (HACrmRunIPaddr2(0) == 0) {
        HA_LOG(LOG_ERR, "Failed to start ip");
        return -1;
    }
    HACrmManageIP();
    return 0;
}
