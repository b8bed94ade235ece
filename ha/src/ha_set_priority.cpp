#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "ha/ha.h"
#include "oom_files.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {
constexpr char kSourceName[] = "ha_set_priority";

// A word below this has no class bits (compared unsigned: a negative word has them).
constexpr unsigned kFirstClassedWord = 1u << IOPRIO_CLASS_SHIFT;
constexpr int kBestEffortClass = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 0);

// "%d\n" in one write(2): the kernel judges the value there, not at a
// buffered print, so a refused value is seen as a failure.
bool WriteOomValue(const char* szPath, int value) {
    platform_detail::UniqueFd fd(open(szPath, O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return false;
    char szText[16];
    const int length = std::snprintf(szText, sizeof(szText), "%d\n", value);
    if (write(fd.get(), szText, static_cast<size_t>(length)) != length) return false;
    return close(fd.release()) == 0;
}
}  // namespace

void HASetPriority(int nice, int ioPriority, int oomScoreAdj, int oomAdj) {
    setpriority(PRIO_PROCESS, 0, nice);
    if (static_cast<unsigned>(ioPriority) < kFirstClassedWord) ioPriority += kBestEffortClass;
    syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, getpid(), ioPriority);

    if (oomScoreAdj == kHAOomUnset) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
    } else if (WriteOomValue(ha_detail::kOomScoreAdjFile, oomScoreAdj)) {
        return;
    }
    if (oomAdj == kHAOomUnset) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return;
    }
    if (!WriteOomValue(ha_detail::kOomAdjFile, oomAdj)) KWOR_ERR_SET(ERR_WRITE_FAILED);
}
