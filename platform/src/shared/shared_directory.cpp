/*
 * Judges directories at shared paths against the ownership and mode rule and logs any refusal.
 * JudgeSharedDirectory applies the whole rule, TrustSharedDirectory turns it into yes or no and
 * also logs a missing path, IsOwnDirectory checks the owner alone, and IsInSharedDirectory looks
 * only at the parent directory.
 */
#include <sys/stat.h>

#include <string>

#include "platform/errors.h"
#include "platform/shared_path.h"
#include "shared_path_rule.h"

namespace {
constexpr char kSourceName[] = "shared_path";

using platform_detail::DirectoryTest;
}  // namespace

namespace platform {

SharedFile JudgeSharedDirectory(const char* path) {
    std::string why;
    const SharedFile found =
        platform_detail::JudgeDirectory(platform_detail::WithoutTrailingSlash(path), DirectoryTest::kWholeRule, &why);
    if (found == SharedFile::kRefused) KWOR_SYSLOG(LOG_ERR, "Not using %s: %s", path, why.c_str());
    return found;
}

bool TrustSharedDirectory(const char* path) {
    const SharedFile found = JudgeSharedDirectory(path);
    // %m prints errno, which JudgeDirectory leaves as ENOENT for kMissing; a kRefused result was
    // already logged with its reason.
    if (found == SharedFile::kMissing) KWOR_SYSLOG(LOG_ERR, "Not using %s: %m", path);
    return found == SharedFile::kTrusted;
}

bool IsOwnDirectory(const char* path) {
    std::string why;
    const SharedFile found =
        platform_detail::JudgeDirectory(platform_detail::WithoutTrailingSlash(path), DirectoryTest::kOwnerOnly, &why);
    if (found == SharedFile::kRefused) platform_detail::LogRefused(path, why);
    return found == SharedFile::kTrusted;
}

bool IsInSharedDirectory(const char* path) {
    const std::string parent = platform_detail::ParentOf(platform_detail::WithoutTrailingSlash(path));
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0) return false;
    // True when the parent belongs to someone else or is writable by group or others, so its
    // entries could be swapped; a parent that cannot be stat'ed gives false.
    return !platform_detail::IsOurs(st) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace platform
