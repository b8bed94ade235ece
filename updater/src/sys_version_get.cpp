/*
 * Fills a system version record from the files of the system under a root directory. It reads the
 * unique and os_name keys of the conf file, then the VERSION file's keys through the shared table
 * reader, then combines major and minor into one version number. The record is cleared first and
 * keeps whatever was read before a failing step. Each failure returns -1 with *pErr set to its
 * result code, except bad parameters, which leave *pErr alone.
 */
#include <array>
#include <string>

#include "platform/errors.h"
#include "updater/result_codes.h"
#include "updater/version.h"
#include "version_keys.h"

namespace {
constexpr char kSourceName[] = "updater_util";

using updater_detail::StoreVersionField;
using updater_detail::VersionKey;
using Key = VersionKey<UPDT_SYS_VERSION>;

constexpr char kConfFile[] = "etc.defaults/zelminfo.conf";
constexpr char kVersionFile[] = "etc.defaults/VERSION";
constexpr char kDefaultOsName[] = "VYX";

// Indexes the texts array, so it must keep the order of kVersionKeys.
enum VersionRow { kMajorRow, kMinorRow, kBuildphaseRow, kProductRow, kBuildRow };
// Buffer sizes include the terminating NUL; productversion alone is optional, so its absence
// leaves the field empty and is not an error.
constexpr Key kVersionKeys[] = {
    {"majorversion", 5, UPDT_ERR_SYS_VERSION, "fail to read major version in", StoreVersionField<&UPDT_SYS_VERSION::major>},
    {"minorversion", 5, UPDT_ERR_SYS_VERSION, "fail to read minor version in", StoreVersionField<&UPDT_SYS_VERSION::minor>},
    {"buildphase", 17, UPDT_ERR_SYS_VERSION, "fail to read buildphase in", StoreVersionField<&UPDT_SYS_VERSION::buildphase>},
    {"productversion", 33, 0, "fail to read porduct version in", StoreVersionField<&UPDT_SYS_VERSION::productversion>},
    {"buildnumber", 9, UPDT_ERR_SYS_VERSION, "fail to read buildnumber in", StoreVersionField<&UPDT_SYS_VERSION::build>},
};

// "%s/%s" of root and file: the running system's files read "//etc.defaults/...".
std::string BelowRoot(const char* szRoot, const char* szFile) {
    return std::string(szRoot) + "/" + szFile;
}

}  // namespace

int UPDTGetSysVersion(const char* szRoot, UPDT_SYS_VERSION* pSys, int* pErr) {
    if (szRoot == nullptr || pSys == nullptr || pErr == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    *pSys = {};
    const std::string conf = BelowRoot(szRoot, kConfFile);
    std::string unique;
    // The field's size is the read limit, so a missing value (0) and one too long for the field
    // (negative) both fail.
    if (updater_detail::ReadVersionKey(conf.c_str(), "unique", sizeof(pSys->unique), &unique) < 1) {
        KWOR_SYSLOG(LOG_ERR, "fail to read company in %s", conf.c_str());
        *pErr = UPDT_ERR_SYS_UNIQUE;
        return -1;
    }
    UPDTCopyCut(pSys->unique, unique);
    std::string osName;
    // Only a missing key takes the default: a present, empty name stays empty.
    const bool osNamePresent = updater_detail::ReadVersionKey(conf.c_str(), "os_name", sizeof(pSys->os_name), &osName) >= 1;
    UPDTCopyCut(pSys->os_name, osNamePresent ? osName : kDefaultOsName);

    const std::string version = BelowRoot(szRoot, kVersionFile);
    std::array<std::string, std::size(kVersionKeys)> texts;
    if (const int err = updater_detail::ReadVersionKeys(version.c_str(), kVersionKeys, pSys, &texts, version.c_str())) {
        *pErr = err;
        return -1;
    }
    const bool versionFits = updater_detail::ComposeVersion(pSys->major, pSys->minor, &pSys->version);
    // E.g. major 7 and minor 2 compose 702; a major of 0 gives at most 99 and is refused, as is a
    // build number that parsed to 0.
    if (!versionFits || pSys->build == 0 || pSys->version <= 99) {
        KWOR_SYSLOG(LOG_ERR, "bad buildnumber or version of system in [%s]: %s, %s, %s", szRoot,
                    texts[kBuildRow].c_str(), texts[kMajorRow].c_str(), texts[kMinorRow].c_str());
        *pErr = UPDT_ERR_SYS_VERSION;
        return -1;
    }
    return 0;
}
