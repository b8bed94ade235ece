/*
 * Releases the locks whose mask bits overlap `mask`, walking the lock table up to its entry with
 * mask 0. A slot taken several times only has its count lowered. The last release unlocks the
 * flock, closes the stream and clears the slot. A failure on one slot still lets the remaining
 * slots be released, and the result is -1.
 */
#include <sys/file.h>

#include "platform/errors.h"
#include "platform/lock.h"

namespace {
constexpr char kSourceName[] = "file_unlock";
}

int KWORCFileUnlock(int mask) {
    KWOR_LOCK_SLOT* table = KWORIFileLockTableGet();
    if (table == nullptr) return -1;
    const auto wanted = static_cast<uint32_t>(mask);
    int result = 0;
    for (KWOR_LOCK_SLOT* slot = table; slot->mask != 0; ++slot) {
        if (slot->stream == nullptr || (wanted & slot->mask) == 0) continue;
        if (slot->count > 1) {
            --slot->count;
            continue;
        }
        if (flock(fileno(slot->stream), LOCK_UN) != 0) {
            KWOR_ERR_SET(ERR_UNLOCK_FAILED);
            result = -1;
        }
        if (std::fclose(slot->stream) != 0) result = -1;
        slot->stream = nullptr;
        slot->count = 0;
    }
    return result;
}
