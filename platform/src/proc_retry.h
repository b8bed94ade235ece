// Shared by the EINTR-surviving wrappers: up to three attempts of one call,
// errno restored to its value before the call whatever the outcome.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace platform_detail {

constexpr int kInterruptedAttempts = 3;

// callErrno, when given, receives the errno the last attempt left (0 when
// it set none): a caller that logs why the call failed has no other way to
// learn it once errno is restored.
template <typename Call, typename Failed>
auto RetryInterrupted(Call call, Failed failed, int* callErrno = nullptr) {
    const int savedErrno = errno;
    decltype(call()) result{};
    for (int attempt = 0; attempt < kInterruptedAttempts; ++attempt) {
        errno = 0;
        result = call();
        if (!failed(result) || errno != EINTR) break;
    }
    if (callErrno != nullptr) *callErrno = errno;
    errno = savedErrno;
    return result;
}

// The read of KWORCProcRead without its argument checks (which record an
// error code), handing back the read's own errno in *readErrno.
ssize_t ReadRetryingInterrupted(int fd, void* buf, size_t len, int* readErrno);

}  // namespace platform_detail
