// Waiting for a child the updater reports on while it runs (the archive's
// decompressor, the checksum program): the wait ends when the child ends,
// not on the next tick, and the progress keeps moving meanwhile.
#pragma once

#include <sys/types.h>

#include <functional>

namespace updater_detail {

// Calls tick() at once and then at least once a second until child `pid`
// ends; returns its raw wait status, or -1 (errno set) when it cannot be
// waited for. EINTR is retried.
int WaitChildTicking(pid_t pid, const std::function<void()>& tick);

}  // namespace updater_detail
