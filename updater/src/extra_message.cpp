#include "err_state_log.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "updater/progress.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr char kExtraMessageKey[] = "extramsg";
}  // namespace

int UPDTSetExtraMessage(const char* szText) {
    // "/tmp" is anyone's: a message file planted there is replaced, never copied.
    const int result = platform::SetSharedKeyValue(kMessageFile, kExtraMessageKey, szText, "%s=\"%s\"\n");
    if (result < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to KWORCFileSetKeyValue" UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
    }
    return result;
}
