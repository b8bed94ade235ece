#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/shared_path.h"
#include "updater/progress.h"

namespace {

constexpr int kLockAttempts = 21;
constexpr useconds_t kLockRetryPauseUs = 337;
constexpr mode_t kStatusFileMode = 0644;

bool LockExclusive(int fd, bool retry) {
    const int attempts = retry ? kLockAttempts : 1;
    for (int attempt = 1;; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (attempt == attempts) return false;
        usleep(kLockRetryPauseUs);
    }
}

// One call at the descriptor's position, the start of a freshly opened
// file, so a reader (or a kill) never finds half a text.
bool WriteWhole(int fd, const char* szText, size_t length) {
    ssize_t written;
    do {
        written = write(fd, szText, length);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(length);
}

// truncate: cut the file after the text. The progress file is never cut
// (readers must never find it empty); the message file is, because a
// shorter text over a longer one would leave a broken key=value line.
//
// The files lie in "/tmp", where anyone may have put something first: only a
// file of ours is written in place. Anything else (missing, a link, a FIFO,
// somebody else's file) gets a whole file of ours in its place, so nothing is
// written through it and readers still find a complete text there.
int WriteStatus(const char* szPath, const char* szText, bool retry, bool truncate) {
    const size_t length = std::strlen(szText);
    const platform::SharedFileHandle file = platform::OpenSharedFile(szPath, O_RDWR);
    if (file.state != platform::SharedFile::kTrusted) {
        return platform::ReplaceSharedFile(szPath, std::string_view(szText, length), kStatusFileMode) == 0
                   ? 0
                   : kStatusOpenFailed;
    }
    const int fd = file.fd.get();
    if (!LockExclusive(fd, retry)) return kStatusLockBusy;

    bool written = WriteWhole(fd, szText, length);
    if (written && truncate) written = ftruncate(fd, static_cast<off_t>(length)) == 0;
    flock(fd, LOCK_UN);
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
