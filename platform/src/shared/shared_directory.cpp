#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/shared_path.h"
#include "platform/unique_fd.h"
#include "shared_path_rule.h"

namespace {
constexpr char kSourceName[] = "shared_path";
}  // namespace

namespace platform {

bool TrustSharedDirectory(const char* path) {
    const std::string target = platform_detail::WithoutTrailingSlash(path);
    const platform_detail::UniqueFd dir(open(target.c_str(), platform_detail::kSharedDirectoryOpenFlags));
    std::optional<std::string> why;
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0) {
        why = errno == ENOENT ? std::string(std::strerror(errno)) : platform_detail::WhyUnopened(errno);
    } else {
        why = platform_detail::WhyUntrusted(st, S_IFDIR);
    }
    if (!why) return true;
    KWOR_SYSLOG(LOG_ERR, "Not using %s: %s", path, why->c_str());
    return false;
}

bool IsOwnDirectory(const char* path) {
    const std::string target = platform_detail::WithoutTrailingSlash(path);
    const platform_detail::UniqueFd dir(open(target.c_str(), platform_detail::kSharedDirectoryOpenFlags));
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0) {
        if (errno != ENOENT) platform_detail::LogRefused(path, platform_detail::WhyUnopened(errno));
        return false;
    }
    const std::optional<std::string> why = platform_detail::WhyNotOurs(st);
    if (why) platform_detail::LogRefused(path, *why);
    return !why;
}

bool IsInSharedDirectory(const char* path) {
    const std::string parent = platform_detail::ParentOf(platform_detail::WithoutTrailingSlash(path));
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0) return false;
    return (st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace platform
