#include "platform/errors.h"
#include "updater/modes.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace {
constexpr char kSourceName[] = "updater";
}

// Entered from the command line already; the mode itself comes later and
// must not pass for a success meanwhile. The settings it would work on are
// named, so a run shows what the command line made of them.
int UPDTUpdateFlowRun(const UpdateOptions&) {
    KWOR_SYSLOG(LOG_ERR, "update flow is not built yet (volume [%s], group update %d)", gszVolumePath, gfGroupUpdate);
    return UPDT_ERR_INVALID;
}
