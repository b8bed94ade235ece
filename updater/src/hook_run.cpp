#include "platform/errors.h"
#include "updater/modes.h"
#include "updater/result_codes.h"

namespace {
constexpr char kSourceName[] = "updater_hook";
}

// Entered from the command line already; the mode itself comes later and
// must not pass for a success meanwhile.
int UPDTHookRun(int fIsPre) {
    KWOR_SYSLOG(LOG_ERR, "%s hooks are not built yet", fIsPre == 1 ? "pre" : "post");
    return UPDT_ERR_INVALID;
}
