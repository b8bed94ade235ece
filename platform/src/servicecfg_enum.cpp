#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_enum";
constexpr int kScratchBytes = 1024;
constexpr int kPathBytes = 255;
constexpr mode_t kErrorDirMode = 0755;

bool IsConfigName(std::string_view name) {
    return name.ends_with(SERVICECFG_SUFFIX);
}

// Prints "<directory>/<name>" whole into out, or returns false: a cut path
// would name another file.
bool PrintPath(char (&out)[kPathBytes], const char* directory, const char* name) {
    const int length = std::snprintf(out, sizeof out, "%s/%s", directory, name);
    return length >= 0 && length < kPathBytes;
}

// Moves an invalid base file aside, so that it is no longer taken for a service.
void MoveAside(const char* path, const char* target) {
    if (mkdir(SERVICECFG_ERROR_DIR, kErrorDirMode) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to mkdir [%s] errno=%d/%m", SERVICECFG_ERROR_DIR, errno);
    }
    if (std::rename(path, target) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to move file [%s] to [%s] errno=%d/%m", path, target, errno);
    }
}

}  // namespace

int ZELMServiceCfgEnum(KWORSZLIST** ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    platform::SzListPtr names(KWORCSzListAlloc(kScratchBytes));
    if (!names || KWORCFileEnumDir(SERVICECFG_BASE_DIR, nullptr, names.Address(), KWOR_ENUM_FILE) < 0) return -1;
    for (int i = 0; i < names->nItem; ++i) {
        const char* name = names->rgszItem[i];
        if (!IsConfigName(name)) continue;
        char path[kPathBytes];
        char target[kPathBytes];
        if (!PrintPath(path, SERVICECFG_BASE_DIR, name) || !PrintPath(target, SERVICECFG_ERROR_DIR, name)) {
            KWOR_SYSLOG(LOG_ERR, "Skip service config [%s]: path too long", name);
            continue;
        }
        if (ZELMServiceCfgValidate(path) == 0) {
            if (KWORCSzListAppend(ppList, path) < 0) {
                KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
                return -1;
            }
        } else if (KWORCErrGet() == ERR_BAD_SERVICE_CONFIG) {
            // Only a file that was read and found invalid moves: one that
            // vanished or could not be read is left where it is.
            MoveAside(path, target);
        }
    }
    return 0;
}
