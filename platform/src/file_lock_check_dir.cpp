/*
 * Makes sure each lock file in this thread's table exists as a regular file, and creates any
 * missing one read-only for all. It fails at the first file it cannot create.
 */
#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/lock.h"

namespace {
constexpr char kSourceName[] = "file_lock_check_dir";
constexpr mode_t kLockFileMode = 0444;
}  // namespace

int KWORCFileLockCheckDir() {
    KWOR_LOCK_SLOT* table = KWORIFileLockTableGet();
    if (table == nullptr) return -1;
    for (const KWOR_LOCK_SLOT* slot = table; slot->mask != 0; ++slot) {
        struct stat st {};
        if (stat(slot->szPath, &st) == 0 && S_ISREG(st.st_mode)) continue;
        // The directory itself is not created: without it nothing may be locked.
        FILE* file = std::fopen(slot->szPath, "we");
        if (file == nullptr) {
            KWOR_ERR_SET(ERR_OPEN_FAILED);
            return -1;
        }
        // A failed chmod is only logged, because the file now exists, which is all that locking
        // needs.
        if (fchmod(fileno(file), kLockFileMode) != 0) KWOR_SYSLOG(LOG_ERR, "fchmod failed, %m");
        std::fclose(file);
    }
    return 0;
}
