/*
 * Reads the VERSION file of a package directory into a UPDT_PATCH_VERSION. kVersionKeys holds one
 * row per key: its name, a size, the error code for a failed read, a log text, and the field to
 * store into. ReadVersionKeys walks this table and keeps each row's raw text. Afterwards major and
 * minor are composed into version, and build and version are checked. The function returns 0, or
 * -1 with the code in *pErr.
 */
#include <sys/stat.h>

#include <array>
#include <string>

#include "platform/errors.h"
#include "updater/result_codes.h"
#include "updater/version.h"
#include "version_keys.h"

namespace {
constexpr char kSourceName[] = "updater_util";

using updater_detail::StoreVersionField;
using Key = updater_detail::VersionKey<UPDT_PATCH_VERSION>;
using Patch = UPDT_PATCH_VERSION;
constexpr int kInvalid = UPDT_ERR_PATCH_VERSION;

constexpr char kVersionFile[] = "VERSION";

// Names the row positions of kVersionKeys, used to index the raw texts. The rows of both must stay
// in the same order, or the log below prints the wrong key's text.
enum VersionRow { kUniqueRow, kMajorRow, kMinorRow, kBuildphaseRow, kProductRow, kBuildRow };
constexpr Key kVersionKeys[] = {
    {"unique", 129, UPDT_ERR_PATCH_UNIQUE, nullptr, StoreVersionField<&Patch::unique>},
    {"majorversion", 5, kInvalid, "Fail to read new major version", StoreVersionField<&Patch::major>},
    {"minorversion", 5, kInvalid, "Fail to read new minor version", StoreVersionField<&Patch::minor>},
    {"buildphase", 17, kInvalid, "Fail to read new build phase", StoreVersionField<&Patch::buildphase>},
    {"productversion", 33, 0, "Fail to read new product version", StoreVersionField<&Patch::productversion>},
    {"buildnumber", 9, kInvalid, "Fail to read new build number", StoreVersionField<&Patch::build>},
    {"extractsize", 128, kInvalid, "Fail to get patch size", StoreVersionField<&Patch::extractsize>},
    {"packageextractsize", 128, kInvalid, "Fail to get package size", StoreVersionField<&Patch::packageextractsize>},
    {"indexdbextractsize", 128, kInvalid, "Fail to get indexdb size", StoreVersionField<&Patch::indexdbextractsize>},
    {"zelmhdpackimgextractsize", 128, kInvalid, "Fail to get zelmhdpack size",
     StoreVersionField<&Patch::zelmhdpackimgextractsize>},
};

}  // namespace

int UPDTGetPatchVersion(const char* szDir, UPDT_PATCH_VERSION* pPatch, int* pErr) {
    if (szDir == nullptr || pPatch == nullptr || pErr == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "bad parameters");
        return -1;
    }
    *pPatch = {};
    const std::string path = std::string(szDir) + "/" + kVersionFile;
    if (!updater_detail::IsReadableVersionFile(path)) {
        KWOR_SYSLOG(LOG_ERR, "the file [%s]", path.c_str());
        *pErr = kInvalid;
        return -1;
    }
    // One raw text per row, kept only for the log line on a bad build or version.
    std::array<std::string, std::size(kVersionKeys)> texts;
    // Any nonzero result of the read is handed back unchanged in *pErr.
    if (const int err = updater_detail::ReadVersionKeys(path.c_str(), kVersionKeys, pPatch, &texts, nullptr)) {
        *pErr = err;
        return -1;
    }
    const bool versionFits = updater_detail::ComposeVersion(pPatch->major, pPatch->minor, &pPatch->version);
    // A build of 0, a composed version of 99 or less, or a major/minor pair that ComposeVersion
    // reports as not fitting are all refused as an invalid package.
    if (!versionFits || pPatch->build == 0 || pPatch->version <= 99) {
        KWOR_SYSLOG(LOG_ERR, "bad buildnumber or version of patch in [%s]: %s, %s, %s", path.c_str(),
                    texts[kBuildRow].c_str(), texts[kMajorRow].c_str(), texts[kMinorRow].c_str());
        *pErr = kInvalid;
        return -1;
    }
    return 0;
}
