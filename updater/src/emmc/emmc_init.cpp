#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "emmc/emmc_internal.h"
#include "platform/errors.h"

namespace {

constexpr char kSourceName[] = "updater";
constexpr int64_t kBlockBytes = 512;

// The file's allocated size (512-byte blocks), when it fits datalen.
bool AllocatedSize(const struct stat& st, const char* szPath, int32_t* datalen) {
    const int64_t bytes = static_cast<int64_t>(st.st_blocks) * kBlockBytes;
    if (bytes > INT32_MAX) {
        KWOR_SYSLOG(LOG_ERR, "size of %s does not fit [%lld]", szPath, static_cast<long long>(bytes));
        return false;
    }
    *datalen = static_cast<int32_t>(bytes);
    return true;
}

// A row whose image the package does not bring: required, it stops the
// update; optional, its datalen is that of the installed file, if any.
int DecideAbsent(UPDT_PATCH_INFO& row) {
    row.fneedupdate = 0;
    if (row.fRequired != 0) {
        KWOR_SYSLOG(LOG_ERR, "Lake of %s for upgrade", row.szFile);
        return -1;
    }
    const std::string installed = updater_emmc::BootPath(row.szPart);
    struct stat st;
    if (stat(installed.c_str(), &st) == 0) return AllocatedSize(st, installed.c_str(), &row.datalen) ? 0 : -1;
    if (errno == ENOENT) {
        row.datalen = 0;
        return 0;
    }
    KWOR_SYSLOG(LOG_ERR, "Failed to stat file %s", installed.c_str());
    return -1;
}

}  // namespace

int ZELMBootInitPatch(UPDT_PATCH_INFO* pTable, int count) {
    for (UPDT_PATCH_INFO& row : updater_emmc::Rows(pTable, count)) {
        if (access(row.szFile, F_OK) != 0) {
            if (DecideAbsent(row) != 0) return -1;
            continue;
        }
        struct stat st;
        if (stat(row.szFile, &st) != 0) {
            syslog(LOG_ERR, "%s(%d): failed to stat file %s", "ZELMBootInitPatch", __LINE__, row.szFile);
            return -1;
        }
        row.fneedupdate = 1;
        if (!AllocatedSize(st, row.szFile, &row.datalen)) return -1;
    }
    return 0;
}
