#include "platform/errors.h"
#include "updater/modes.h"
#include "updater/result_codes.h"

namespace {
constexpr char kSourceName[] = "updater";
}

// Entered from the command line already; the mode itself comes later and
// must not pass for a success meanwhile.
int UPDTRecoveryCheck(const char*) {
    KWOR_SYSLOG(LOG_ERR, "recovery check is not built yet");
    return UPDT_ERR_INVALID;
}
