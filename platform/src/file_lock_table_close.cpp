#include "platform/lock.h"

int KWORIFileLockTableClose() {
    KWOR_LOCK_SLOT* table = KWORIFileLockTableGet();
    if (table == nullptr) return -1;
    int result = 0;
    for (KWOR_LOCK_SLOT* slot = table; slot->mask != 0; ++slot) {
        // Closing without LOCK_UN: in a forked child the lock is the parent's.
        if (slot->stream != nullptr && std::fclose(slot->stream) != 0) result = -1;
        slot->stream = nullptr;
        slot->count = 0;
    }
    return result;
}
