// What the shared-path functions share: the rule's judgement of what stands
// at a path, and the one line that says why it was refused.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/shared_path.h"

namespace platform_detail {

// Opening a directory at a shared path: never through a link, never
// waiting on whatever is behind it.
inline constexpr int kSharedDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Why `st` fails the rule for a thing of `type` (S_IFREG or S_IFDIR): not of
// that type, a regular file with further names, owned by someone other than
// root or the effective user, or writable by group or others. Nothing when
// it passes.
std::optional<std::string> WhyUntrusted(const struct stat& st, mode_t type);

// True when `st` is root's or the effective user's.
bool IsOurs(const struct stat& st);

// Why `st` is not root's or the effective user's; nothing when it is.
std::optional<std::string> WhyNotOurs(const struct stat& st);

enum class DirectoryTest {
    kWholeRule,  // a directory of ours that no one else may write
    kOwnerOnly,  // a directory of ours, whatever its mode
};

// What stands at `path` (no trailing slash) as a directory, judged on a
// descriptor that follows no link. kRefused says why in *pWhy; kMissing
// leaves errno ENOENT.
platform::SharedFile JudgeDirectory(const std::string& path, DirectoryTest test, std::string* pWhy);

// Why an open with O_NOFOLLOW (and O_DIRECTORY for a directory) failed with
// `error`, in the same words.
std::string WhyUnopened(int error);

// The WARN line for a path that is not used as it stands.
void LogRefused(const char* path, const std::string& why);

// `path` without trailing slashes: "dir/" would follow a link named "dir".
std::string WithoutTrailingSlash(const char* path);

// The directory part of `path` (which must not end in a slash): "." for a
// bare name, "/" for a name in the root.
std::string ParentOf(const std::string& path);

// True when a file system other than its parent directory's is mounted at
// `path` (which must not end in a slash).
bool IsMountedOn(const std::string& path);

}  // namespace platform_detail
