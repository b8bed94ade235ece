#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/file_ptr.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_enum_dir";

using namespace platform_detail;

bool IsDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Whether the entry, links followed, is of a kind the flags take; an entry
// that cannot be examined is not taken.
bool IsWantedKind(int dirFd, const char* name, int flags) {
    struct stat st;
    if (fstatat(dirFd, name, &st, 0) != 0) return false;
    return (S_ISDIR(st.st_mode) && (flags & KWOR_ENUM_DIR) != 0) ||
           (S_ISREG(st.st_mode) && (flags & KWOR_ENUM_FILE) != 0);
}
}  // namespace

int KWORCFileEnumDir(const char* szDir, const char* szPattern, KWORSZLIST** ppList, int nFlags) {
    if (szDir == nullptr || ppList == nullptr || *ppList == nullptr || nFlags < 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    DirPtr dir(opendir(szDir));
    if (!dir) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        return -1;
    }
    const int kinds = (nFlags & (KWOR_ENUM_DIR | KWOR_ENUM_FILE)) != 0 ? nFlags : nFlags | KWOR_ENUM_DIR | KWOR_ENUM_FILE;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (IsDotOrDotDot(name) || !IsWantedKind(dirfd(dir.get()), name, kinds)) continue;
        if (szPattern != nullptr && KWORCFileLineMatch(name, szPattern, nFlags) != 1) continue;
        // An entry the list cannot take is left out; the others are still listed.
        KWORCSzListAppend(ppList, name);
    }
    return (*ppList)->nItem;
}
