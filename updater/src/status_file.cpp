#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"
#include "updater/progress.h"

namespace {

constexpr int kLockAttempts = 21;
constexpr useconds_t kLockRetryPauseUs = 337;
constexpr mode_t kStatusFileMode = 0644;

using platform_detail::UniqueFd;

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

// A missing file appears with its text in it: the text goes into a
// temporary file beside it, which is then linked in under the name. 0, or
// EEXIST when another writer made the file first.
int CreateComplete(const char* szPath, const char* szText, size_t length) {
    std::string temp = std::string(szPath) + ".XXXXXX";
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return errno;
    const bool written = fchmod(fd.get(), kStatusFileMode) == 0 && WriteWhole(fd.get(), szText, length);
    const int error = !written ? (errno != 0 ? errno : EIO) : link(temp.c_str(), szPath) == 0 ? 0 : errno;
    unlink(temp.c_str());
    return error;
}

// truncate: cut the file after the text. The progress file is never cut
// (readers must never find it empty); the message file is, because a
// shorter text over a longer one would leave a broken key=value line.
int WriteStatus(const char* szPath, const char* szText, bool retry, bool truncate) {
    const size_t length = std::strlen(szText);
    UniqueFd fd;
    for (;;) {
        fd.reset(open(szPath, O_RDWR | O_CLOEXEC));
        if (fd || errno != ENOENT) break;
        const int created = CreateComplete(szPath, szText, length);
        if (created == 0) return 0;
        if (created != EEXIST) return kStatusOpenFailed;
    }
    if (!fd) return kStatusOpenFailed;
    if (!LockExclusive(fd.get(), retry)) return kStatusLockBusy;

    bool written = WriteWhole(fd.get(), szText, length);
    if (written && truncate) written = ftruncate(fd.get(), static_cast<off_t>(length)) == 0;
    flock(fd.get(), LOCK_UN);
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
