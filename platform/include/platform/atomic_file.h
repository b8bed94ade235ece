// Replacing a file that other processes read: they see the old content or
// the new one, whole, never a mixture, and a crash at any point leaves one of
// the two under the file's name.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>

namespace platform {

// Owner, group and permission bits (07777, setuid, setgid and sticky
// included) that the new file is given.
struct FileOwnership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

enum class RewriteStatus {
    kDone,            // the new content is in place
    kContentFailed,   // the writer gave up; it recorded why
    kCreateFailed,    // no temporary file could be made beside the file
    kSyncFailed,      // flushing, syncing, giving owner or mode, or closing failed
    kRenameFailed,    // the temporary file could not be moved over the file
};

using RewriteWriter = bool (*)(void* context, FILE* out);

// Writes the new content into a temporary file beside `path` (named after
// the pattern "<path>.XXXXXX"), flushes and syncs it, gives it `ownership`
// (owner first: changing the owner clears setuid and setgid) and renames it
// over `path`. Without ownership the file gets the process's owner and the
// default creation mode (umask applied), as fopen would give a new file.
// `write` returns false to abandon the rewrite. On every failure `path` is
// left as it was, the temporary file is removed, and errno tells what failed.
RewriteStatus RewriteFile(const char* path, const std::optional<FileOwnership>& ownership, RewriteWriter write,
                          void* context);

template <typename Writer>
    requires std::is_invocable_r_v<bool, Writer&, FILE*>
RewriteStatus RewriteFile(const char* path, const std::optional<FileOwnership>& ownership, Writer&& write) {
    return RewriteFile(
        path, ownership,
        [](void* context, FILE* out) { return (*static_cast<std::remove_reference_t<Writer>*>(context))(out); },
        const_cast<void*>(static_cast<const void*>(std::addressof(write))));
}

// The error code a failed rewrite stands for: ERR_OPEN_FAILED when no
// temporary file could be made, ERR_WRITE_FAILED when it could not be
// completed, ERR_RENAME_FAILED; ERR_NONE for kDone and kContentFailed.
int RewriteErrorCode(RewriteStatus status);

}  // namespace platform
