/*
 * Creates a fresh scratch list file for appending, after removing any old one. With O_EXCL and
 * O_NOFOLLOW, the open fails if something reappears at the path or the path is a symlink, so a
 * returned descriptor is always for a file this call created. Failures are logged with %m and
 * return an empty UniqueFd.
 */
#include "scratch_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr mode_t kScratchListMode = 0644;
}  // namespace

namespace updater_detail {

platform_detail::UniqueFd CreateScratchList(const char* szPath) {
    if (unlink(szPath) != 0 && errno != ENOENT) {
        KWOR_SYSLOG(LOG_ERR, "fail to remove [%s], %m", szPath);
        return platform_detail::UniqueFd();
    }
    platform_detail::UniqueFd fd(open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, kScratchListMode));
    if (!fd) KWOR_SYSLOG(LOG_ERR, "fail to create [%s], %m", szPath);
    return fd;
}

}  // namespace updater_detail
