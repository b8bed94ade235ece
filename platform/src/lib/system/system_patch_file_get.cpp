#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"

namespace {

constexpr char kSourceName[] = "system_patch_file_get";

constexpr int kBadArgument = -1;
constexpr int kCannotOpen = -5;
constexpr int kNoRoom = -7;

// Files of an update directory that never go to the system partition.
constexpr std::string_view kExcludedNames[] = {
    "hda1.tgz", "indexdb.txz", "zelmhdpack_img.txz", "checksum.zelm", "Zelmorin.sig", "RedBoot.msys",
};

bool IsExcluded(std::string_view name) {
    for (std::string_view excluded : kExcludedNames) {
        if (name == excluded) return true;
    }
    return false;
}

// File systems that do not record the type in the entry are asked directly.
bool IsRegularFile(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
    struct stat st;
    return fstatat(dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int ZELMSystemPatchFileGet(const char* szDir, char rgszPathInfo[][kPatchFileSlotSize], int cbPathInfo, int* pCount) {
    if (szDir == nullptr || rgszPathInfo == nullptr || cbPathInfo <= 0 || pCount == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "parameter cannot be NULL");
        return kBadArgument;
    }
    const platform_detail::DirPtr dir(opendir(szDir));
    if (!dir) {
        KWOR_SYSLOG(LOG_ERR, "failed to open %s directory", szDir);
        return kCannotOpen;
    }
    // Only whole slots: an array size that is no multiple of a slot leaves
    // its rest unused rather than written past.
    const int slots = cbPathInfo / kPatchFileSlotSize;
    *pCount = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) break;
        if (!IsRegularFile(dir.get(), *entry) || IsExcluded(entry->d_name)) continue;
        if (*pCount >= slots) {
            KWOR_SYSLOG(LOG_ERR, "not enough space for rgszPathInfo[][]");
            return kNoRoom;
        }
        const size_t length = std::strlen(entry->d_name);
        if (length >= kPatchFileSlotSize) {
            KWOR_SYSLOG(LOG_ERR, "file name [%s] does not fit rgszPathInfo[][]", entry->d_name);
            return kNoRoom;
        }
        std::memcpy(rgszPathInfo[*pCount], entry->d_name, length + 1);
        ++*pCount;
    }
    // A listing cut short by a read error would pass for the whole directory.
    if (errno != 0) {
        KWOR_SYSLOG(LOG_ERR, "failed to open %s directory", szDir);
        return kCannotOpen;
    }
    return 0;
}
