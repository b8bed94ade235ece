#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {
constexpr char kSourceName[] = "err_log_set";
constexpr mode_t kLogMode = 0666;  // as a stream would create it, umask applied
}

int KWORCErrLogSet(const char* szPath, const char* szText) {
    if (szPath == nullptr || szText == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    platform_detail::UniqueFd fd(open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogMode));
    if (!fd) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        return -1;
    }
    // The line and its newline in one append: a reader, a second writer or
    // a kill never leaves half a line behind.
    const std::string line = std::string(szText) + '\n';
    ssize_t written;
    do {
        written = write(fd.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    bool ok = written == static_cast<ssize_t>(line.size());
    // A line that never reaches the disk is as lost as one never written.
    // EINVAL: the file is of a kind that cannot be synced (a device), nothing is pending.
    ok = (fsync(fd.get()) == 0 || errno == EINVAL) && ok;
    ok = close(fd.release()) == 0 && ok;
    if (!ok) {
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}
