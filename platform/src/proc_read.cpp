/*
 * Reads from a descriptor and retries interrupted reads. KWORCProcRead checks its arguments first,
 * while ReadRetryingInterrupted also lets internal callers get the read's errno.
 */
#include <unistd.h>

#include "platform/errors.h"
#include "platform/proc.h"
#include "proc_retry.h"

namespace {
constexpr char kSourceName[] = "proc_read";
}

namespace platform_detail {

ssize_t ReadRetryingInterrupted(int fd, void* buf, size_t len, int* readErrno) {
    return RetryInterrupted([&] { return read(fd, buf, len); }, [](ssize_t n) { return n < 0; }, readErrno);
}

}  // namespace platform_detail

ssize_t KWORCProcRead(int fd, void* buf, size_t len) {
    // A zero length is refused, so a 0 returned from an accepted call means end of file.
    if (fd < 0 || buf == nullptr || len == 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    return platform_detail::ReadRetryingInterrupted(fd, buf, len, nullptr);
}
