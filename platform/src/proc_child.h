// What the process functions share about children: preparing their standard
// descriptors, waiting for them, and keeping their exit status from being
// thrown away by the caller's SIGCHLD disposition.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <vector>

#include "platform/child_wait.h"

namespace platform_detail {

enum class ArgvBuilt { kOk, kTooMany, kNoMemory };

// The argument vector {szPath, the NULL-terminated variable arguments, NULL}
// for execv(). More than maxArguments arguments are refused, not cut short.
ArgvBuilt BuildArgv(std::vector<const char*>& argv, const char* szPath, va_list args,
                    size_t maxArguments = static_cast<size_t>(-1));

// "/dev/null" onto descriptors 0, 1 and 2; nothing happens when it cannot be
// opened. Async-signal-safe, for the child side of a fork.
void RedirectStdioToNull();

}  // namespace platform_detail
