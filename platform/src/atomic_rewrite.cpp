#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/file_ptr.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace platform {
namespace {

using platform_detail::FilePtr;

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 128;
constexpr int kRandomChars = 6;

// Restores errno on scope exit, so that cleanup does not hide why a step failed.
class ErrnoKeeper {
public:
    ErrnoKeeper() noexcept : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    void Keep() noexcept { saved_ = errno; }

private:
    int saved_;
};

bool RandomSuffix(char (&suffix)[kRandomChars]) {
    unsigned char bytes[kRandomChars];
    ssize_t got;
    do {
        got = getrandom(bytes, sizeof bytes, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bytes)) return false;
    for (int i = 0; i < kRandomChars; ++i) suffix[i] = kNameChars[bytes[i] % (sizeof kNameChars - 1)];
    return true;
}

// The temporary copy beside the target: removed again unless it was renamed.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        ErrnoKeeper keep;
        stream_.reset();
        if (!name_.empty() && !renamed_) unlink(name_.c_str());
    }

    // Creates "<path>.XXXXXX" exclusively, like mkstemp, but with `mode`, so
    // that a new file's mode comes from the umask as for any created file.
    bool Create(const char* path, mode_t mode) {
        std::string name = std::string(path) + ".XXXXXX";
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            char suffix[kRandomChars];
            if (!RandomSuffix(suffix)) return false;
            name.replace(name.size() - kRandomChars, kRandomChars, suffix, kRandomChars);
            const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            name_ = std::move(name);
            stream_.reset(fdopen(fd, "w"));
            if (!stream_) {
                ErrnoKeeper keep;
                close(fd);
                return false;
            }
            return true;
        }
        errno = EEXIST;
        return false;
    }

    FILE* Stream() const noexcept { return stream_.get(); }

    // Everything written reaches the disk before the name can change.
    bool Complete(const std::optional<FileOwnership>& ownership) {
        const int fd = fileno(stream_.get());
        if (std::fflush(stream_.get()) != 0 || fsync(fd) != 0) return false;
        if (ownership && (fchown(fd, ownership->uid, ownership->gid) != 0 || fchmod(fd, ownership->mode & 07777) != 0)) {
            return false;
        }
        return std::fclose(stream_.release()) == 0;
    }

    bool RenameOver(const char* path) {
        renamed_ = std::rename(name_.c_str(), path) == 0;
        return renamed_;
    }

private:
    std::string name_;
    FilePtr stream_;
    bool renamed_ = false;
};

// Makes the rename itself durable; the new content is in place either way,
// so nothing here can fail the rewrite.
void SyncDirectoryOf(const char* path) noexcept try {
    std::string dir(path);
    const size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
} catch (const std::bad_alloc&) {
}

}  // namespace

RewriteStatus RewriteFile(const char* path, const std::optional<FileOwnership>& ownership, RewriteWriter write,
                          void* context) try {
    ErrnoKeeper keep;
    RewriteStatus status = RewriteStatus::kDone;
    {
        TempFile temp;
        constexpr mode_t kPrivate = 0600, kDefault = 0666;
        if (!temp.Create(path, ownership ? kPrivate : kDefault)) {
            status = RewriteStatus::kCreateFailed;
        } else if (!write(context, temp.Stream())) {
            status = RewriteStatus::kContentFailed;
        } else if (!temp.Complete(ownership)) {
            status = RewriteStatus::kSyncFailed;
        } else if (!temp.RenameOver(path)) {
            status = RewriteStatus::kRenameFailed;
        }
        if (status != RewriteStatus::kDone) keep.Keep();
    }
    if (status == RewriteStatus::kDone) SyncDirectoryOf(path);
    return status;
} catch (const std::bad_alloc&) {
    // Only the temporary file's name is allocated, before anything is written.
    errno = ENOMEM;
    return RewriteStatus::kCreateFailed;
}

int RewriteErrorCode(RewriteStatus status) {
    switch (status) {
        case RewriteStatus::kCreateFailed: return ERR_OPEN_FAILED;
        case RewriteStatus::kSyncFailed: return ERR_WRITE_FAILED;
        case RewriteStatus::kRenameFailed: return ERR_RENAME_FAILED;
        case RewriteStatus::kDone:
        case RewriteStatus::kContentFailed: break;
    }
    return ERR_NONE;
}

}  // namespace platform
