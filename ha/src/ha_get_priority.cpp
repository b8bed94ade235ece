/*
 * Reports the calling process's nice value, I/O priority and OOM adjustment through
 * out-parameters. Returns 1, or 0 with an error code set.
 */
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "ha/ha.h"
#include "oom_files.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"

namespace {
constexpr char kSourceName[] = "ha_get_priority";

// One integer from the file, or false.
bool ReadOomValue(const char* szPath, int* pValue) {
    platform_detail::FilePtr file = platform_detail::OpenFile(szPath, "r");
    return file && std::fscanf(file.get(), "%d", pValue) == 1;
}
}  // namespace

int HAGetPriority(int* nice, int* ioPriority, int* oomScoreAdj, int* oomAdj) {
    if (nice == nullptr || ioPriority == nullptr || oomScoreAdj == nullptr || oomAdj == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return 0;
    }
    // Whatever these answer is kept: a failed read restores a harmless value.
    *nice = getpriority(PRIO_PROCESS, 0);
    *ioPriority = static_cast<int>(syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, getpid()));
    // Only one OOM value is read: oomAdj is tried only when the first file cannot be read, so it
    // is not written when oomScoreAdj succeeds.
    if (ReadOomValue(ha_detail::kOomScoreAdjFile, oomScoreAdj)) return 1;
    if (ReadOomValue(ha_detail::kOomAdjFile, oomAdj)) return 1;
    KWOR_ERR_SET(ERR_READ_FAILED);
    return 0;
}
