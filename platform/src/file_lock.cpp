#include <sys/file.h>
#include <unistd.h>

#include <cstdint>

#include "platform/errors.h"
#include "platform/lock.h"

namespace {

constexpr char kSourceName[] = "file_lock";

constexpr uint32_t kOperationBits = 0xF;
constexpr int64_t kTicksPerSecond = 100;
constexpr int64_t kTicksPerPause = 5;
constexpr useconds_t kPauseMicroseconds = 50000;

enum class Attempt { kTaken, kBusy, kRefused };

bool IsValidOperation(uint32_t op) {
    const uint32_t mode = op & ~static_cast<uint32_t>(LOCK_NB);
    return mode == LOCK_SH || mode == LOCK_EX;
}

// A nested take keeps the lock's mode, so a shared lock cannot serve a caller
// that needs the file to itself.
bool WouldUpgrade(int heldOperation, uint32_t op) {
    return (heldOperation & LOCK_EX) == 0 && (op & LOCK_EX) != 0;
}

// One walk over the table in lock order. On any outcome but kTaken the thread
// holds exactly what it held before.
Attempt TryTakeAll(KWOR_LOCK_SLOT* table, uint32_t wanted, uint32_t op) {
    uint32_t taken = 0;
    uint32_t touched = 0;
    for (KWOR_LOCK_SLOT* slot = table; slot->mask != 0; ++slot) {
        if ((wanted & slot->mask) == 0) continue;
        if (slot->stream != nullptr) {
            ++slot->count;
            touched |= slot->mask;
            if (WouldUpgrade(slot->operation, op)) {
                KWORCFileUnlock(static_cast<int>(touched));
                return Attempt::kRefused;
            }
            taken |= slot->mask;
            continue;
        }
        // Close-on-exec: a lock file must never outlive this process in a
        // program that another thread starts.
        FILE* file = std::fopen(slot->szPath, "re");
        if (file == nullptr) continue;
        slot->stream = file;
        slot->count = 1;
        touched |= slot->mask;
        if (flock(fileno(file), static_cast<int>(op)) != 0) {
            KWORCFileUnlock(static_cast<int>(touched));
            return Attempt::kBusy;
        }
        slot->operation = static_cast<int>(op);
        taken |= slot->mask;
    }
    if (taken == wanted) return Attempt::kTaken;
    KWORCFileUnlock(static_cast<int>(taken));
    return Attempt::kBusy;
}

}  // namespace

int KWORCFileLock(int request, int timeout) {
    KWOR_LOCK_SLOT* table = KWORIFileLockTableGet();
    if (table == nullptr) return -1;
    if (KWORCFileLockCheckDir() != 0) return -1;

    const auto bits = static_cast<uint32_t>(request);
    const uint32_t wanted = bits & ~kOperationBits;
    const uint32_t op = bits & kOperationBits;
    // Any other operation fails in flock() every time: refuse it at once
    // rather than retry it until the time limit (or for ever).
    if (wanted != 0 && !IsValidOperation(op)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }

    const int64_t budget = static_cast<int64_t>(timeout) * kTicksPerSecond;
    for (int64_t counter = 0; timeout == -1 || counter <= budget; counter += kTicksPerPause) {
        switch (TryTakeAll(table, wanted, op)) {
            case Attempt::kTaken:
                return 0;
            case Attempt::kRefused:
                KWOR_ERR_SET(ERR_LOCK_FAILED);
                return -1;
            case Attempt::kBusy:
                break;
        }
        if (timeout == 0) break;
        usleep(kPauseMicroseconds);
    }
    KWOR_ERR_SET(ERR_LOCK_FAILED);
    return -1;
}
