/*
 * Checks and creates files in a shared directory, trusting only files that pass IsPrivate.
 * MakePrivateFile creates a missing file, then judges the result with CheckPrivateFile, so both
 * give their answer from the same test.
 */
#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ha/ha.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "ha";
constexpr mode_t kPrivateFileMode = 0644;

bool IsPrivate(const struct stat& st) {
    // lstat reports a link as a link, not as a regular file, so a link is refused. The owner must
    // be the effective user or root. Group and others must have no write bit.
    return S_ISREG(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

namespace ha {

PrivateFile CheckPrivateFile(const char* path) {
    struct stat st;
    // Any lstat failure other than ENOENT is refused.
    if (lstat(path, &st) != 0) return errno == ENOENT ? PrivateFile::kMissing : PrivateFile::kRefused;
    if (IsPrivate(st)) return PrivateFile::kUsable;
    HA_LOG(LOG_WARNING, "Ignoring %s: not a regular file of this user or root, or writable by others", path);
    return PrivateFile::kRefused;
}

PrivateFile MakePrivateFile(const char* path) {
    // O_EXCL with O_NOFOLLOW makes open fail on any existing file or link, so a planted file is
    // never opened; the check below still judges it. UniqueFd closes the descriptor on return.
    platform_detail::UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    // The mode is set outright: a umask of 0 would leave the file to everyone.
    if (fd && fchmod(fd.get(), kPrivateFileMode) != 0) HA_LOG(LOG_WARNING, "Failed to chmod %s: %m", path);
    return CheckPrivateFile(path);
}

}  // namespace ha
