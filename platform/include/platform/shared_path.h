// Fixed paths in directories that others can write ("/tmp", and "/tmp/ha/"
// when someone else made it). Whoever creates such a path first decides what
// stands there: a link to a file of root's, a FIFO that never answers, a file
// of their own with the content they like. Programs running as root use
// these paths only through the one rule below:
//
// - Believed (markers, status and name files, scratch output read back):
//   only a regular file with a single name, not a link, owned by root or the
//   effective user and writable by no one else, judged with fstat on a
//   descriptor opened without following a link and without blocking.
//   Anything else counts as absent (a marker) or unreadable (a file), and one
//   WARN line names the path and why.
// - Written where others read it: whatever fails the rule is replaced by a
//   fresh file of our own at the same path; nothing is written through it.
// - Private scratch: a file made exclusively and used through its own
//   descriptor.
// - Mount points: a real directory of root, never reached through a link.
// - Directories: used only when they are a real directory of root or the
//   effective user that no one else may write.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/file_ptr.h"
#include "platform/unique_fd.h"

namespace platform {

enum class SharedFile {
    kMissing,  // nothing stands at the path
    kTrusted,  // a file of root or the effective user, as the rule asks
    kRefused,  // anything else (a WARN line said what)
};

struct SharedFileHandle {
    SharedFile state = SharedFile::kMissing;
    platform_detail::UniqueFd fd;  // open only when kTrusted
};

// Opens `path` for `access` (O_RDONLY or O_RDWR), never following a link and
// never waiting on a FIFO or a device, and judges what it opened by its
// descriptor.
SharedFileHandle OpenSharedFile(const char* path, int access);

// The same as a stream for reading; empty when missing (errno ENOENT) or
// refused (EPERM).
platform_detail::FilePtr OpenSharedStream(const char* path);

// What stands at `path`, judged the same way without reading it.
SharedFile JudgeSharedFile(const char* path);

// True when a marker of ours stands at `path`; a refused one counts as absent.
inline bool SharedMarkerExists(const char* path) {
    return JudgeSharedFile(path) == SharedFile::kTrusted;
}

// Creates `path` empty (mode 0644, whatever the umask) when nothing stands
// there, never through a link; the state afterwards. Something that fails
// the rule is left where it is and reported as kRefused.
SharedFile MakeSharedFile(const char* path);

// A marker of ours at `path`: one that passes the rule is kept; anything else
// is removed and an empty file (0644) made in its place. 0, or -1 with errno.
int TouchSharedMarker(const char* path);

// Puts a fresh file of ours at `path` holding `content` with `mode`: made
// exclusively beside it, then renamed over whatever stands there (a
// directory is removed first), so a reader finds the old thing or the whole
// new file, never an empty one. 0, or -1 with errno; the path is then left as
// it was.
int ReplaceSharedFile(const char* path, std::string_view content, mode_t mode);

// Removes a directory standing at `path`, as RemoveSharedPath does, and
// leaves anything else: a file renamed over the path replaces that. 0 or -1.
int RemoveSharedDirectory(const char* path);

// Removes whatever stands at `path`: a directory with everything below it,
// never following a link and never entering another file system. 0 (also
// when nothing stood there), or -1 with errno.
int RemoveSharedPath(const char* path);

// Private scratch: a file this process made exclusively under a name of
// `prefix` and six random characters, removed when the owner goes.
class ScratchFile {
public:
    // fd() is -1 (errno set) when no file could be made.
    explicit ScratchFile(std::string_view prefix);
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    int fd() const { return fd_.get(); }
    const char* path() const { return path_.c_str(); }

private:
    platform_detail::UniqueFd fd_;
    std::string path_;
};

// Mount points in a directory others can write: true when `path` is a real
// directory of root (or the effective user), not a link, writable by no one
// else. Anything else is removed and the directory made afresh (0755),
// unless a file system is mounted there, which is never entered. false, with
// a line saying why, when no such directory could be had.
bool PrepareSharedMountPoint(const char* path);

// True when `path` is a real directory (not a link) of root or the effective
// user, whatever its mode or what is mounted on it: in "/tmp" no one else
// can move it away or put a link in its place, so a command may be given the
// path (an unmount, say). Otherwise a WARN line says why.
bool IsOwnDirectory(const char* path);

// umount2(path, UMOUNT_NOFOLLOW | flags): a link at the path is not followed.
int UnmountNoFollow(const char* path, int flags = 0);

// True when the directory that holds `path` lets others in: writable by
// group or others (like "/tmp"), or not root's or the effective user's.
// Whatever stands at `path` there may have been planted.
bool IsInSharedDirectory(const char* path);

// A directory others could have made first: true when `path` is a real
// directory of root or the effective user that no one else may write.
// Otherwise one ERR line names it and why, and nothing inside it may be
// created, opened or followed. Files inside a trusted one can be replaced by
// no one else, since "/tmp" keeps others from renaming it.
bool TrustSharedDirectory(const char* path);

// The same judgement for a caller that tells a missing directory (kMissing,
// errno ENOENT, no line) from a foreign one (kRefused, with the ERR line).
SharedFile JudgeSharedDirectory(const char* path);

}  // namespace platform
