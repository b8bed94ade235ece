#include <fcntl.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_touch";
}

int KWORCFileTouch(const char* szPath) {
    if (szPath == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "Bad parameters");
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (KWORCFileExist(szPath) == 1) return 0;
    // Marker files live in world-writable "/tmp": a link planted there must
    // not make this process create or truncate a file elsewhere, and a FIFO
    // must not block it.
    const int fd = open(szPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 || close(fd) != 0) {
        KWOR_SYSLOG(LOG_ERR, "file exist: %s, errno=%m", szPath);
        return -1;
    }
    return 0;
}
