/*
 * Appends to an existing list the mount points from /proc/mounts that pass an optional filter: a
 * raw prefix match on the mount directory and, when flags are set, an "ro" or "rw" option prefix.
 * ForEachMount skips union-mount layers. The first failed append stops the walk with -1 and leaves
 * the entries already appended in the list.
 */
#include <syslog.h>

#include <cstring>
#include <string_view>

#include "fs_mount_table.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/szlist.h"

namespace {
constexpr char kSourceName[] = "fs_path_enum";

bool Passes(const FS_PATH_FILTER* filter, const mntent& entry) {
    if (filter == nullptr) return true;
    // The prefix test is a plain byte comparison, so "/mnt" also matches "/mnt2".
    if (filter->szPrefix != nullptr &&
        std::strncmp(entry.mnt_dir, filter->szPrefix, std::strlen(filter->szPrefix)) != 0) {
        return false;
    }
    if (filter->flags == 0) return true;
    const std::string_view options = entry.mnt_opts;
    return (options.starts_with("ro") && (filter->flags & FS_PATH_RO)) ||
           (options.starts_with("rw") && (filter->flags & FS_PATH_RW));
}
}  // namespace

int ZELMFSPathEnum(const FS_PATH_FILTER* pFilter, KWORSZLIST** ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        KWOR_SYSLOG(LOG_DEBUG, "bad parameter");
        return -1;
    }
    platform_detail::MountTablePtr table = platform_detail::OpenMountTable();
    if (!table) {
        KWOR_SYSLOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    // A short list would let a room check pass over a volume it never saw.
    const bool complete = platform_detail::ForEachMount(table.get(), [&](const mntent& entry) {
        if (!Passes(pFilter, entry)) return true;
        if (KWORCSzListAppend(ppList, entry.mnt_dir) >= 0) return true;
        KWOR_SYSLOG(LOG_DEBUG, "Failed to append %s", entry.mnt_dir);
        return false;
    });
    return complete ? 0 : -1;
}
