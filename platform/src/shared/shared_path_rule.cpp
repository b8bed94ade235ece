/*
 * Holds the rule the shared-path functions share: the expected type, a regular file with one name,
 * ownership by root or the effective user, and no group or other write bit. JudgeDirectory opens
 * without following links, stats the descriptor and returns missing, refused with a reason, or
 * trusted. The other helpers word, log and trim.
 */
#include "shared_path_rule.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "shared_path";

using platform_detail::UniqueFd;

struct TypeName {
    mode_t type;
    const char* name;
};
constexpr TypeName kTypeNames[] = {
    {S_IFREG, "a regular file"}, {S_IFDIR, "a directory"},      {S_IFLNK, "a symbolic link"},
    {S_IFIFO, "a FIFO"},         {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
    {S_IFSOCK, "a socket"},
};

const char* NameOfType(mode_t mode) {
    for (const TypeName& row : kTypeNames) {
        if ((mode & S_IFMT) == row.type) return row.name;
    }
    return "a file of unknown type";
}

}  // namespace

namespace platform_detail {

std::optional<std::string> WhyUntrusted(const struct stat& st, mode_t type) {
    // The type is checked first, so a FIFO at a file's path is reported as a FIFO rather than
    // judged on owner or mode.
    if ((st.st_mode & S_IFMT) != type) return std::string(NameOfType(st.st_mode));
    // Another name of the same file could be one of root's files anywhere.
    if (type == S_IFREG && st.st_nlink != 1) return std::string("a regular file with other names (hard links)");
    if (auto why = WhyNotOurs(st)) return why;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("writable by group or others");
    return std::nullopt;
}

bool IsOurs(const struct stat& st) {
    // uid 0 passes for any caller, so a non-root process also accepts paths owned by root.
    return st.st_uid == 0 || st.st_uid == geteuid();
}

std::optional<std::string> WhyNotOurs(const struct stat& st) {
    if (IsOurs(st)) return std::nullopt;
    return "owned by uid " + std::to_string(st.st_uid) + ", neither root nor this user";
}

platform::SharedFile JudgeDirectory(const std::string& path, DirectoryTest test, std::string* pWhy) {
    const UniqueFd dir(open(path.c_str(), kSharedDirectoryOpenFlags));
    struct stat st {};
    // errno comes from whichever call failed, open or fstat; only ENOENT means missing.
    if (!dir || fstat(dir.get(), &st) != 0) {
        if (errno == ENOENT) return platform::SharedFile::kMissing;
        *pWhy = WhyUnopened(errno);
        return platform::SharedFile::kRefused;
    }
    const std::optional<std::string> why =
        test == DirectoryTest::kWholeRule ? WhyUntrusted(st, S_IFDIR) : WhyNotOurs(st);
    if (!why) return platform::SharedFile::kTrusted;
    *pWhy = *why;
    return platform::SharedFile::kRefused;
}

std::string WhyUnopened(int error) {
    switch (error) {
        // With O_NOFOLLOW a final symbolic link makes open fail with ELOOP, hence this wording.
        case ELOOP: return "a symbolic link";
        case ENOTDIR: return "not a directory";
        case EISDIR: return "a directory";
        case ENXIO: return "a socket or a device";
        default: return std::string("cannot be opened: ") + std::strerror(error);
    }
}

void LogRefused(const char* path, const std::string& why) {
    KWOR_SYSLOG(LOG_WARNING, "Ignoring %s: %s", path, why.c_str());
}

std::string WithoutTrailingSlash(const char* path) {
    std::string trimmed(path);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // For example, "a" gives ".", "/a" gives "/" and "x/y/z" gives "x/y".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool IsMountedOn(const std::string& path) {
    struct stat here {};
    struct stat above {};
    // Both are lstat'ed, so a link at path is compared as itself; a device that differs from the
    // parent's marks a mount point.
    return lstat(path.c_str(), &here) == 0 && lstat(ParentOf(path).c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

}  // namespace platform_detail
