#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/heap_ptr.h"

namespace {
constexpr char kSourceName[] = "fs_mkdir_p";

using namespace platform_detail;

// An explicit mode is applied exactly, so the umask is 0 for the call and
// the caller's comes back on every return.
class UmaskScope {
public:
    explicit UmaskScope(bool clear) : clear_(clear) {
        if (clear_) saved_ = umask(0);
    }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
    ~UmaskScope() {
        if (clear_) umask(saved_);
    }

private:
    bool clear_;
    mode_t saved_ = 0;
};

struct NewDirectory {
    mode_t mode;
    bool setOwner;
    uid_t uid;
    gid_t gid;
};

NewDirectory NewDirectoryFor(int uid, int gid, int mode) {
    NewDirectory made{mode == -1 ? mode_t{0777} : static_cast<mode_t>(mode), !(uid == -1 && gid == -1), 0, 0};
    if (made.setOwner) {
        made.uid = uid == -1 ? geteuid() : static_cast<uid_t>(uid);
        made.gid = gid == -1 ? getegid() : static_cast<gid_t>(gid);
    }
    return made;
}

bool IsDirectory(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const char* prefix, const NewDirectory& made) {
    if (mkdir(prefix, made.mode) != 0) return false;
    // Callers count on success here even when the owner cannot be given.
    if (made.setOwner && chown(prefix, made.uid, made.gid) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to chown %s to %u:%u (%m)", prefix, made.uid, made.gid);
    }
    return true;
}

// Makes sure `prefix` is a directory; false with errno and the error state
// set. Below a directory just made nothing can exist yet, so `fresh` tries
// mkdir before looking (falling back to looking first when it fails).
bool MakeOne(const char* prefix, bool last, bool replace, const NewDirectory& made, bool& fresh) {
    if (fresh && MakeDirectory(prefix, made)) return true;
    struct stat st {};
    if (stat(prefix, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        if (!replace) {
            errno = last ? EEXIST : ENOTDIR;
            KWOR_ERR_SET(last ? ERR_EXISTS_NOT_DIR : ERR_PATH_NOT_DIR);
            return false;
        }
        unlink(prefix);
    }
    if (MakeDirectory(prefix, made)) {
        fresh = true;
        return true;
    }
    const int mkdirError = errno;
    // Another process may have made it in the meantime.
    if (mkdirError == EEXIST && IsDirectory(prefix)) return true;
    errno = mkdirError;
    KWOR_ERR_SET(ERR_MKDIR_FAILED);
    return false;
}

}  // namespace

int ZELMFSMkdirP(const char* szPath, char** pszFailed, int replace, int uid, int gid, int mode) {
    if (szPath == nullptr) {
        KWOR_BAD_ARGUMENT("((void *)0) != szPath", 0);
        return -1;
    }
    if (*szPath == '\0') {
        KWOR_BAD_ARGUMENT("0 != *szPath", 0);
        return -1;
    }
    const size_t length = std::strlen(szPath);
    HeapPtr<char> copy = HeapCopy(szPath, length);
    if (!copy) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    const NewDirectory made = NewDirectoryFor(uid, gid, mode);
    UmaskScope umaskScope(mode != -1);

    char* path = copy.get();
    size_t cut = path[0] == '/' ? 1 : 0;
    bool ok = true;
    bool fresh = false;
    for (;; ++cut) {
        if (path[cut] != '/' && path[cut] != '\0') continue;
        const bool last = path[cut] == '\0' || path[cut + 1] == '\0';
        const char kept = path[cut];
        path[cut] = '\0';
        ok = MakeOne(path, last, replace != 0, made, fresh);
        path[cut] = kept;
        if (!ok || last) break;
    }
    if (pszFailed != nullptr) *pszFailed = const_cast<char*>(szPath) + cut;
    return ok ? 0 : -1;
}
