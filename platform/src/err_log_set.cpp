#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/errors.h"

namespace {
constexpr char kSourceName[] = "err_log_set";
}

int KWORCErrLogSet(const char* szPath, const char* szText) {
    if (szPath == nullptr || szText == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    FILE* file = std::fopen(szPath, "a+");
    if (file == nullptr) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        return -1;
    }
    bool written = std::fprintf(file, "%s", szText) >= 0 && std::fputc('\n', file) != EOF;
    // A line that never reaches the disk is as lost as one never written.
    written = std::fflush(file) == 0 && written;
    // EINVAL: the file is of a kind that cannot be synced (a device), nothing is pending.
    written = (fsync(fileno(file)) == 0 || errno == EINVAL) && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return -1;
    }
    return 0;
}
