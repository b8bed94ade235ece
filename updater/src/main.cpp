// Entry point of the updater: settings and options first, then one mode,
// whose result code is the exit status.
#include <unistd.h>

#include "platform/errors.h"
#include "platform/features.h"
#include "updater/entry.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace {
constexpr char kSourceName[] = "updater";

// The installer's environment has no "/initrd"; an installed system has.
constexpr char kInstalledSystemMarker[] = "/initrd";
}  // namespace

int main(int argc, char* argv[]) {
    gfSupportEmmcBoot = KWORCConfDefaultKeyIsYes("support_emmc_boot");
    KWOR_SYSLOG(LOG_ERR, "Start of the updater...");
    UPDTWriteLog("Start of the update...");
    UPDTSetDefaultSettings();

    UpdateOptions opts;
    switch (UPDTParseOptions(argc, argv, &opts)) {
    case UpdtParse::kHelp:
        UPDTPrintUsage();
        return UPDT_OK;
    case UpdtParse::kInvalid:
        UPDTSetProgress('A', kProgressInvalidOption);
        return UPDT_ERR_INVALID;
    case UpdtParse::kRun:
        break;
    }

    gfNetworkInstall = access(kInstalledSystemMarker, F_OK) != 0 ? 1 : 0;
    if (gfNetworkInstall) UPDTDisableNcq();
    return UPDTRunMode(UPDTChooseMode(opts, gfNetworkInstall != 0), opts);
}
