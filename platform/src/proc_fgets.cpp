/*
 * A fgets wrapper that refuses a NULL buffer or stream and a non-positive size with
 * ERR_BAD_PARAMETER, then calls fgets through RetryInterrupted with a NULL line as the failure
 * test.
 */
#include "platform/errors.h"
#include "platform/proc.h"
#include "proc_retry.h"

namespace {
constexpr char kSourceName[] = "proc_fgets";
}

char* KWORCProcFgets(char* buf, int size, FILE* stream) {
    if (buf == nullptr || size <= 0 || stream == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    return platform_detail::RetryInterrupted([&] { return std::fgets(buf, size, stream); },
                                             [](char* line) { return line == nullptr; });
}
