/*
 * Resets the configuration. When the package's default file exists, it replaces the configuration
 * in one rewrite that keeps the current file's owner and mode. Otherwise every key stays and its
 * value is emptied. Either way the cache is dropped afterwards, so cached keys are read from the
 * new content.
 */
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "conf_internal.h"
#include "ha/conf.h"
#include "ha/ha.h"
#include "platform/atomic_file.h"
#include "platform/file_ptr.h"
#include "platform/keyvalue.h"

namespace {

constexpr char kSourceName[] = "conf";

bool CopyStream(FILE* in, FILE* out) {
    char block[8192];
    size_t got = 0;
    // fread returns 0 both at end of file and on error, and ferror after the loop tells the two
    // apart; a short fwrite stops the copy at once.
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, got, out) != got) return false;
    }
    return std::ferror(in) == 0;
}

// Puts the package's default in place in one step, with the owner and mode
// the configuration had, so no reader and no crash ever sees half a file.
bool CopyDefault() {
    platform_detail::FilePtr in = platform_detail::OpenFile(kHAConfDefaultPath, "r");
    if (!in) return false;
    std::optional<platform::FileOwnership> ownership;
    struct stat st;
    // A missing configuration is accepted and leaves ownership empty for RewriteFile. Any other
    // stat failure, or a path that is not a regular file, aborts before anything is written.
    if (stat(kHAConfPath, &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        ownership = platform::FileOwnership{st.st_uid, st.st_gid, st.st_mode};
    } else if (errno != ENOENT) {
        return false;
    }
    return platform::RewriteFile(kHAConfPath, ownership, [&](FILE* out) { return CopyStream(in.get(), out); }) ==
           platform::RewriteStatus::kDone;
}

// Keeps every key of the configuration with an empty value.
int EmptyValues() {
    platform::SzHashPtr pairs(KWORCSzHashAlloc(kHAConfValueSize));
    platform::SzListPtr keys(KWORCSzListAlloc(kHAConfValueSize));
    if (!pairs || !keys) {
        HA_LOG(LOG_ERR, "Failed to alloc.");
        return -1;
    }
    if (KWORCFileGetPair(kHAConfPath, pairs.Address()) < 0) {
        HA_LOG(LOG_ERR, "Failed to get pair.");
        return -1;
    }
    if (KWORCSzHashEnumKey(pairs.Get(), keys.Address()) < 0) {
        HA_LOG(LOG_ERR, "Failed to enum key.");
        return -1;
    }
    // A key that cannot be emptied is logged and skipped, so the file is still written with the
    // rest.
    for (int i = 0; i < keys->nItem; ++i) {
        const char* key = KWORCSzListGet(keys.Get(), i);
        if (KWORCSzHashSetValue(pairs.Address(), key, "") < 0) {
            HA_LOG(LOG_ERR, "Failed to set hash key(%s) for empty string value.", key);
        }
    }
    // A return of zero from KWORCFileSetKeys counts as a failure too.
    if (KWORCFileSetKeys(kHAConfPath, pairs.Get(), nullptr, kHAConfLineFormat) <= 0) {
        HA_LOG(LOG_ERR, "Failed to set keys to ha.conf");
        return -1;
    }
    return 0;
}

}  // namespace

int HAConfReset() {
    if (KWORCFileExist(kHAConfDefaultPath) == 1) {
        if (!CopyDefault()) {
            HA_LOG(LOG_ERR, "Failed to copy ha.conf.");
            return -1;
        }
    } else if (EmptyValues() != 0) {
        return -1;
    }
    // The result is ignored; a cache that cannot be removed only leaves its WARN line.
    ha::DropConfCache();
    return 0;
}
