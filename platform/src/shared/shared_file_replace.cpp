#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/shared_path.h"
#include "platform/unique_fd.h"
#include "shared_path_rule.h"

namespace {

constexpr mode_t kMarkerMode = 0644;
// Someone planting again between the removal and the creation gets a few
// more tries, not a loop of our own without end.
constexpr int kMarkerAttempts = 3;

// A file renames over anything but a directory; that must go first.
int RemoveDirectoryAt(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    return platform::RemoveSharedPath(path);
}

}  // namespace

namespace platform {

int ReplaceSharedFile(const char* path, std::string_view content, mode_t mode) {
    if (RemoveDirectoryAt(path) != 0) return -1;
    const FileOwnership ours{geteuid(), getegid(), mode};
    const RewriteStatus status = RewriteFile(path, ours, [&](FILE* out) {
        return std::fwrite(content.data(), 1, content.size(), out) == content.size();
    });
    if (status == RewriteStatus::kContentFailed && errno == 0) errno = EIO;
    return status == RewriteStatus::kDone ? 0 : -1;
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
