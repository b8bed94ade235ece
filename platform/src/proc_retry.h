// Shared by the EINTR-surviving wrappers: up to three attempts of one call,
// errno restored to its value before the call whatever the outcome.
#pragma once

#include <cerrno>

namespace platform_detail {

constexpr int kInterruptedAttempts = 3;

template <typename Call, typename Failed>
auto RetryInterrupted(Call call, Failed failed) {
    const int savedErrno = errno;
    decltype(call()) result{};
    for (int attempt = 0; attempt < kInterruptedAttempts; ++attempt) {
        errno = 0;
        result = call();
        if (!failed(result) || errno != EINTR) break;
    }
    errno = savedErrno;
    return result;
}

}  // namespace platform_detail
