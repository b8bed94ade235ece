/*
 * Reads the executable path of a process from its "/proc/<pid>/exe" link into the caller's buffer,
 * with a terminator. Any failure leaves the buffer empty.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ha/ha.h"
#include "ha/util.h"

namespace {
constexpr char kSourceName[] = "util";
}  // namespace

int HAGetExePath(int pid, char* buf, int len) {
    if (buf == nullptr || len <= 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    buf[0] = '\0';
    char path[1024] = {};
    if (HASnprintf(path, sizeof path, "/proc/%d/exe", pid) < 0) {
        HA_LOG(LOG_ERR, "Failed to prepare exe path");
        return -1;
    }
    const auto size = static_cast<size_t>(len);
    // readlink writes no terminator and stops at size bytes. With len 10, a 9-character target is
    // kept and terminated at buf[9]; a 10-character target may be cut, so it is refused.
    const ssize_t length = readlink(path, buf, size);
    // A target that fills the buffer may have been cut: refused, never passed on.
    if (length >= 0 && static_cast<size_t>(length) >= size) errno = ENAMETOOLONG;
    if (length < 0 || static_cast<size_t>(length) >= size) {
        buf[0] = '\0';
        HA_LOG(LOG_ERR, "Failed to get file name: %m");
        return -1;
    }
    buf[length] = '\0';
    return 0;
}
