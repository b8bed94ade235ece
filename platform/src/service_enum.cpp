/*
 * Lists the names of services whose base files pass validation. It takes the paths
 * ZELMServiceCfgEnum gives and keeps each file name without its directory or suffix, appending
 * them to a list the caller has already allocated.
 */
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "service_enum";
constexpr int kScratchBytes = 512;
constexpr int kNameBytes = 255;
constexpr size_t kSuffixLength = sizeof SERVICECFG_SUFFIX - 1;
}  // namespace

int ZELMServiceEnum(KWORSZLIST** ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    platform::SzListPtr paths(KWORCSzListAlloc(kScratchBytes));
    if (!paths || ZELMServiceCfgEnum(paths.Address()) < 0) return -1;
    for (int i = 0; i < paths->nItem; ++i) {
        const char* path = paths->rgszItem[i];
        const char* slash = std::strrchr(path, '/');
        char name[kNameBytes];
        // The enumeration hands out whole paths of at most 254 characters
        // ending in ".cfg", so the name fits and has its suffix.
        std::snprintf(name, sizeof name, "%s", slash != nullptr ? slash + 1 : path);
        const size_t length = std::strlen(name);
        // Example: "foo.cfg" with a four-character suffix is cut at index 3, leaving "foo"; a name
        // shorter than the suffix becomes empty.
        name[length >= kSuffixLength ? length - kSuffixLength : 0] = '\0';
        // On failure the names appended so far stay in the caller's list.
        if (KWORCSzListAppend(ppList, name) < 0) {
            KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
    }
    return 0;
}
