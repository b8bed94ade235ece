// System call 405: the kernel prepares (1) and releases (0) its flash
// driver buffer around the boot-media work.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "update_flow_run.h"
#include "updater/progress.h"

namespace updater_flow {
namespace {
constexpr char kSourceName[] = "updater";
constexpr long kMtdBufferSyscall = 405;
constexpr char kRebootMessage[] = "Please reboot the system and upgrade immediately.";
}  // namespace

bool CallMtdBufferSyscall(long argument) {
    if (syscall(kMtdBufferSyscall, argument) == 0) return true;
    const int error = errno;
    KWOR_SYSLOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", error, std::strerror(error));
    // A kernel without the call has no buffer to prepare.
    if (error == ENOSYS) return true;
    UPDTSetExtraMessage(kRebootMessage);
    return false;
}

}  // namespace updater_flow
