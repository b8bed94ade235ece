#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/shared_path.h"
#include "shared_path_rule.h"

namespace {

using platform::SharedFile;
using platform::SharedFileHandle;
using platform_detail::UniqueFd;

// Never through a link, never waiting for a FIFO's other end or a device,
// never taking a terminal as the controlling one.
constexpr int kSharedOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kSharedFileMode = 0644;

// The state of what `fd` (opened from `path`, or failed with errno) holds.
SharedFile Judge(const char* path, const UniqueFd& fd) {
    if (!fd) {
        if (errno == ENOENT) return SharedFile::kMissing;
        platform_detail::LogRefused(path, platform_detail::WhyUnopened(errno));
        return SharedFile::kRefused;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        platform_detail::LogRefused(path, platform_detail::WhyUnopened(errno));
        return SharedFile::kRefused;
    }
    if (const auto why = platform_detail::WhyUntrusted(st, S_IFREG)) {
        platform_detail::LogRefused(path, *why);
        return SharedFile::kRefused;
    }
    return SharedFile::kTrusted;
}

}  // namespace

namespace platform {

SharedFileHandle OpenSharedFile(const char* path, int access) {
    SharedFileHandle handle;
    handle.fd.reset(open(path, (access & O_ACCMODE) | kSharedOpenFlags));
    handle.state = Judge(path, handle.fd);
    if (handle.state != SharedFile::kTrusted) handle.fd.reset();
    return handle;
}

platform_detail::FilePtr OpenSharedStream(const char* path) {
    SharedFileHandle handle = OpenSharedFile(path, O_RDONLY);
    if (handle.state != SharedFile::kTrusted) {
        errno = handle.state == SharedFile::kMissing ? ENOENT : EPERM;
        return nullptr;
    }
    platform_detail::FilePtr stream(fdopen(handle.fd.get(), "r"));
    if (stream) handle.fd.release();
    return stream;
}

SharedFile JudgeSharedFile(const char* path) {
    // O_PATH: the file is looked at, not opened, so no read permission is
    // needed and nothing behind a FIFO or a device is woken.
    const UniqueFd fd(open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return Judge(path, fd);
}

SharedFile MakeSharedFile(const char* path) {
    const UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | kSharedOpenFlags, kSharedFileMode));
    if (!fd) return errno == EEXIST ? JudgeSharedFile(path) : SharedFile::kMissing;
    // The mode is set outright: a umask of 0 would leave the file to everyone.
    if (fchmod(fd.get(), kSharedFileMode) != 0) {
        const int error = errno;
        unlink(path);
        errno = error;
        return SharedFile::kMissing;
    }
    return Judge(path, fd);
}

}  // namespace platform
