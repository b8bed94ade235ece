// The analysis of a small update: only the model must match.
#include <strings.h>

#include <string>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "update_flow_run.h"
#include "updater/result_codes.h"
#include "updater/settings.h"
#include "version_keys.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";
constexpr char kVersionFile[] = "VERSION";
// 129 bytes leave room for the 128 compared characters plus the terminator.
constexpr int kUniqueBytes = 129;
constexpr size_t kUniqueCompared = 128;

// True only when the system's version reads, the package's VERSION file in gszUpdaterDir is
// readable and gives a "unique" value, and the two match in their first 128 characters, ignoring
// case.
bool SmallUpdateUniqueMatches() {
    UPDT_SYS_VERSION sys{};
    int err = 0;
    if (UPDTGetSysVersion("/", &sys, &err) != 0) return false;
    const std::string path = std::string(gszUpdaterDir) + "/" + kVersionFile;
    if (!updater_detail::IsReadableVersionFile(path)) {
        KWOR_SYSLOG(LOG_ERR, "the file [%s] is not exist", path.c_str());
        return false;
    }
    char szUnique[kUniqueBytes] = {};
    // A result below 1, zero included, counts as no value.
    if (KWORCFileGetKeyValue(path.c_str(), "unique", szUnique, sizeof szUnique, 0) < 1) {
        KWOR_SYSLOG(LOG_ERR, "Fail to Read Patch Unique");
        return false;
    }
    if (strncasecmp(sys.unique, szUnique, kUniqueCompared) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Org Unique = [%s], New Unique=[%s]", sys.unique, szUnique);
        return false;
    }
    return true;
}

}  // namespace

// Every false answer, unreadable files included, becomes the same mismatch code in phase 'A'.
bool CheckSmallUpdate(FlowRun& run) {
    if (SmallUpdateUniqueMatches()) return true;
    KWOR_SYSLOG(LOG_ERR, "fail to analyze smallupdate Unique");
    return Fail(run, UPDT_ERR_UNIQUE_MISMATCH, 'A');
}

}  // namespace updater_flow
