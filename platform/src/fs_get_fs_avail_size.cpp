/*
 * Returns the bytes still available to unprivileged writers on szPath's file system, f_bavail
 * times f_bsize. It returns 0 for a null path or a failed statfs, the same as for a full file
 * system.
 */
#include <sys/statfs.h>
#include <syslog.h>

#include "platform/fs.h"

namespace {
constexpr char kSourceName[] = "fs_get_fs_avail_size";
}

uint64_t ZELMFSGetFSAvailSize(const char* szPath) {
    if (szPath == nullptr) {
        syslog(LOG_ERR, "%s(%d)bad parameter", kSourceName, __LINE__);
        return 0;
    }
    struct statfs st {};
    if (statfs(szPath, &st) != 0) return 0;
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
}
