/*
 * Builds the soft, non-blocking parts of the pre-update message and reads the package's extract
 * size. Package lists are HTML list items for table entries whose "/var/packages/<id>/enabled"
 * file exists, each group under a heading from the texts. The Tabulor note depends on the
 * installed major version and on whether Vantdrift's INFO file exists. An empty string means there
 * is nothing to show; read and parse failures end there too, only logged, so these parts never
 * stop the update.
 */
#include <string>
#include <vector>

#include "err_state_log.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "precheck_checks.h"
#include "updater/precheck.h"
#include "updater/result_codes.h"
#include "updater/version.h"

namespace {
constexpr char kSourceName[] = "updater_util";

constexpr char kTabulorInfo[] = "/var/packages/Tabulor/INFO";
constexpr char kCloudSyncInfo[] = "/var/packages/Vantdrift/INFO";
constexpr int kTabulorVersionBytes = 32;

// The list items of a table's packages that are enabled, joined.
std::string EnabledPackageItems(const UPDT_PKG_PAIR* pTable) {
    std::string items;
    // The table ends at the row whose szId is null; a package with no enabled file is left out.
    for (const UPDT_PKG_PAIR* pPair = pTable; pPair->szId != nullptr; ++pPair) {
        if (!KWORCFileExist(("/var/packages/" + std::string(pPair->szId) + "/enabled").c_str())) continue;
        items += std::string("<li style=\"list-style-position: inside;\">") + pPair->szDisplayName + "</li>";
    }
    return items;
}

}  // namespace

namespace updater_detail {

std::string PackagesText(const PrecheckTexts& texts) {
    const std::string incompatible = EnabledPackageItems(UPDT_INCOMPATIBLE_PKG_TABLE);
    const std::string neverSupported = EnabledPackageItems(UPDT_NEVER_SUPPORT_PKG_TABLE);
    // With neither table having an enabled package, no heading is read from the texts file.
    if (incompatible.empty() && neverSupported.empty()) return "";
    const std::string incompatibleHeading = texts.Get(PrecheckKey::kIncompatible);
    const std::string neverSupportedHeading = texts.Get(PrecheckKey::kNeverSupport);
    std::string text;
    if (!incompatible.empty()) text += WithBreak(incompatibleHeading + incompatible);
    if (!neverSupported.empty()) text += WithBreak(neverSupportedHeading + neverSupported);
    return text;
}

bool ReadPackageExtractSize(const char* szProgramDir, int64_t* pKilobytes) {
    UPDT_PATCH_VERSION patch{};
    int err = 0;
    // A read that succeeds with a negative size is treated as failure, so *pKilobytes is set only
    // to a size of 0 or more, and only when true is returned.
    if (UPDTGetPatchVersion(szProgramDir, &patch, &err) == 0 && patch.packageextractsize < 0) {
        err = UPDT_ERR_PATCH_VERSION;
    }
    if (err != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get patch info, errorNum = %d", err);
        return false;
    }
    *pKilobytes = patch.packageextractsize;
    return true;
}

std::string TabulorText(const PrecheckTexts& texts) {
    if (!KWORCFileExist(kTabulorInfo)) return "";
    char szVersion[kTabulorVersionBytes] = {};
    // Failing to read the version gives no note rather than a block.
    if (KWORCFileGetKeyValue(kTabulorInfo, "version", szVersion, sizeof(szVersion), 0) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get Deskary version " UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
        return "";
    }
    int32_t major = 0;
    switch (TabulorMajor(szVersion, &major)) {
    case TabulorParse::kDone:
        break;
    case TabulorParse::kNoList:
        KWOR_SYSLOG(LOG_ERR, "Failed to allocate memory " UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
        return "";
    case TabulorParse::kSplitFailed:
        KWOR_SYSLOG(LOG_ERR, "Failed to get Deskary token from %s. " UPDT_ERR_FORMAT, szVersion, UPDT_ERR_ARGS);
        return "";
    case TabulorParse::kNoToken:
    case TabulorParse::kOutOfRange:
        KWOR_SYSLOG(LOG_ERR, "Failed to get Deskary version from %s", szVersion);
        return "";
    }
    // Only majors 1 and 2 get a note: "2.1.0" gives major 2 and a note, while "3.0" gives "". The
    // cloud variant is chosen when Vantdrift's INFO exists.
    if (major != 1 && major != 2) return "";
    const bool cloudSync = KWORCFileExist(kCloudSyncInfo);
    return WithBreak(
        texts.Get(cloudSync ? PrecheckKey::kUpdateToDeskary3AndReplaceCloud : PrecheckKey::kUpdateToDeskary3));
}

}  // namespace updater_detail
