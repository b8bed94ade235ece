#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_ptr.h"
#include "platform/shared_path.h"
#include "platform/unique_fd.h"
#include "shared_path_rule.h"

namespace {

using platform_detail::UniqueFd;

// Whoever planted the tree may nest it deeper than a descriptor per level
// could follow.
constexpr int kMaxDepth = 32;
// A planter adding entries while the tree goes gets a few passes, no more.
constexpr int kPasses = 3;


bool RemoveEntriesBelow(int dirFd, dev_t device, int depth);

// Removes entry `name` of `dirFd`; a directory with what is below it.
bool RemoveEntry(int dirFd, const char* name, dev_t device, int depth) {
    if (unlinkat(dirFd, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) return false;
    const UniqueFd child(openat(dirFd, name, platform_detail::kSharedDirectoryOpenFlags));
    if (!child) return errno == ENOENT;
    struct stat st {};
    if (fstat(child.get(), &st) != 0) return false;
    // Another file system mounted below is never entered.
    if (st.st_dev != device) {
        errno = EXDEV;
        return false;
    }
    if (depth >= kMaxDepth) {
        errno = ELOOP;
        return false;
    }
    if (!RemoveEntriesBelow(child.get(), device, depth + 1)) return false;
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

std::vector<std::string> EntryNames(int dirFd) {
    std::vector<std::string> names;
    const int listed = dup(dirFd);
    if (listed < 0) return names;
    const platform_detail::DirPtr dir(fdopendir(listed));
    if (!dir) {
        close(listed);
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

bool RemoveEntriesBelow(int dirFd, dev_t device, int depth) {
    for (const std::string& name : EntryNames(dirFd)) {
        if (!RemoveEntry(dirFd, name.c_str(), device, depth)) return false;
    }
    return true;
}

// The directory at `path` emptied and removed, its entries reached only
// through descriptors, so a link swapped in meanwhile leads nowhere.
int RemoveDirectory(const std::string& path) {
    if (platform_detail::IsMountedOn(path)) {
        errno = EBUSY;
        return -1;
    }
    const UniqueFd dir(open(path.c_str(), platform_detail::kSharedDirectoryOpenFlags));
    if (!dir) return errno == ENOENT ? 0 : -1;
    struct stat st {};
    if (fstat(dir.get(), &st) != 0) return -1;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (!RemoveEntriesBelow(dir.get(), st.st_dev, 1)) return -1;
        if (rmdir(path.c_str()) == 0 || errno == ENOENT) return 0;
        if (errno != ENOTEMPTY && errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

namespace platform {

int RemoveSharedPath(const char* path) {
    const std::string target = platform_detail::WithoutTrailingSlash(path);
    if (unlink(target.c_str()) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR) return -1;
    return RemoveDirectory(target);
}

}  // namespace platform
