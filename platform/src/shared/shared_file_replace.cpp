#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/shared_path.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace {

// Someone planting again between the removal and the creation gets a few
// more tries, not a loop of our own without end.
constexpr int kMarkerAttempts = 3;

}  // namespace

namespace platform {

int RemoveSharedDirectory(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return RemoveSharedPath(path);
}

int ReplaceSharedFile(const char* path, std::string_view content, mode_t mode) {
    // A file renames over anything but a directory; that must go first.
    if (RemoveSharedDirectory(path) != 0) return -1;
    std::string temp = std::string(path) + ".XXXXXX";
    const platform_detail::UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return -1;
    // The text goes in with write(2) itself, in one call when it can, as
    // every later text of a status file does.
    if (fchmod(fd.get(), mode) == 0 && platform_detail::WriteAll(fd.get(), content) &&
        rename(temp.c_str(), path) == 0) {
        return 0;
    }
    const int error = errno;
    unlink(temp.c_str());
    errno = error;
    return -1;
}

int TouchSharedMarker(const char* path) {
    for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
        SharedFile state = JudgeSharedFile(path);
        if (state == SharedFile::kRefused && RemoveSharedPath(path) != 0) return -1;
        if (state != SharedFile::kTrusted) state = MakeSharedFile(path);
        if (state == SharedFile::kTrusted) return 0;
        if (state == SharedFile::kMissing) return -1;  // errno: why it could not be made
    }
    errno = EEXIST;
    return -1;
}

}  // namespace platform
