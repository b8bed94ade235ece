#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_ptr.h"
#include "updater/progress.h"

namespace {

constexpr int kLockAttempts = 21;
constexpr useconds_t kLockRetryPauseUs = 337;

using platform_detail::FilePtr;

bool LockExclusive(FILE* file, bool retry) {
    const int attempts = retry ? kLockAttempts : 1;
    for (int attempt = 1;; ++attempt) {
        if (flock(fileno(file), LOCK_EX | LOCK_NB) == 0) return true;
        if (attempt == attempts) return false;
        usleep(kLockRetryPauseUs);
    }
}

// truncate: cut the file after the text. The progress file is never cut
// (readers must never find it empty); the message file is, because a
// shorter text over a longer one would leave a broken key=value line.
int WriteStatus(const char* szPath, const char* szText, bool retry, bool truncate) {
    FilePtr file(std::fopen(szPath, "r+"));
    if (!file) file.reset(std::fopen(szPath, "w"));
    if (!file) return kStatusOpenFailed;
    if (!LockExclusive(file.get(), retry)) return kStatusLockBusy;

    // The bytes must reach the file before the lock is released.
    bool written = std::fputs(szText, file.get()) >= 0 && std::fflush(file.get()) == 0;
    if (written && truncate) written = ftruncate(fileno(file.get()), ftell(file.get())) == 0;
    flock(fileno(file.get()), LOCK_UN);
    return written ? 0 : kStatusWriteFailed;
}

}  // namespace

int UPDTWriteStatusFile(const char* szPath, const char* szText, int fRetry) {
    if (szPath == nullptr || szText == nullptr) return kStatusOpenFailed;
    return WriteStatus(szPath, szText, fRetry != 0, false);
}

int UPDTSetProgress(char chPhase, int value) {
    char text[24];  // room for any int: a text is never cut
    std::snprintf(text, sizeof(text), "%c:%d:      ", chPhase, value >= 100 ? 100 : value);
    return UPDTWriteStatusFile(kProgressFile, text, 1);
}

int UPDTSetMessage(const char* szKey, const char* szText) {
    if (szKey == nullptr || szText == nullptr) return kStatusOpenFailed;
    char text[1024];
    std::snprintf(text, sizeof(text), "%s=\"%s\"", szKey, szText);
    return WriteStatus(kMessageFile, text, true, true);
}
