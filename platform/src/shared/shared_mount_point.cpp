/*
 * Makes sure a directory fit to mount on stands at a shared path. Each pass judges the target by
 * the whole rule. A trusted directory ends the loop. A refused entry is removed, unless a file
 * system is mounted on it, and a fresh 0755 directory is made for the next pass to judge. After
 * three passes without a trusted result it gives up.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/shared_path.h"
#include "platform/unique_fd.h"
#include "shared_path_rule.h"

namespace {

constexpr char kSourceName[] = "shared_path";
constexpr mode_t kMountPointMode = 0755;
// Someone planting again after each removal gets a few more tries.
constexpr int kAttempts = 3;

using platform_detail::UniqueFd;

// A new directory with exactly kMountPointMode, whatever the umask.
bool MakeMountPoint(const std::string& path) {
    // An existing name counts as success; the next pass judges whatever stands there.
    if (mkdir(path.c_str(), kMountPointMode) != 0) return errno == EEXIST;
    const UniqueFd dir(open(path.c_str(), platform_detail::kSharedDirectoryOpenFlags));
    // The mode is set through a descriptor that follows no link, so a link planted after mkdir is
    // refused rather than changed.
    return dir && fchmod(dir.get(), kMountPointMode) == 0;
}

}  // namespace

namespace platform {

bool PrepareSharedMountPoint(const char* path) {
    const std::string target = platform_detail::WithoutTrailingSlash(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string why;
        const SharedFile found =
            platform_detail::JudgeDirectory(target, platform_detail::DirectoryTest::kWholeRule, &why);
        if (found == SharedFile::kTrusted) return true;
        if (found == SharedFile::kRefused) {
            // What is mounted there is somebody's file system, not ours to empty.
            if (platform_detail::IsMountedOn(target)) {
                KWOR_SYSLOG(LOG_ERR, "Not mounting on %s: %s with a file system mounted on it", path, why.c_str());
                return false;
            }
            platform_detail::LogRefused(path, why);
            if (RemoveSharedPath(target.c_str()) != 0) {
                KWOR_SYSLOG(LOG_ERR, "Failed to remove %s (%m)", path);
                return false;
            }
        }
        // Reached both for a missing path and after a removal; success only loops back, so the new
        // directory is judged before it is trusted.
        if (!MakeMountPoint(target)) {
            KWOR_SYSLOG(LOG_ERR, "Failed to make directory %s (%m)", path);
            return false;
        }
    }
    // For example, three passes that each find a refused entry and replace it end here, even when
    // the last mkdir succeeded.
    KWOR_SYSLOG(LOG_ERR, "Not mounting on %s: replaced again and again", path);
    return false;
}

int UnmountNoFollow(const char* path, int flags) {
    return umount2(path, UMOUNT_NOFOLLOW | flags);
}

}  // namespace platform
