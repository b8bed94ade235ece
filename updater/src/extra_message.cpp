#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "updater/progress.h"

namespace {
constexpr char kSourceName[] = "updater";
constexpr char kExtraMessageKey[] = "extramsg";
}  // namespace

int UPDTSetExtraMessage(const char* szText) {
    const int result = KWORCFileSetKeyValue(kMessageFile, kExtraMessageKey, szText, "%s=\"%s\"\n");
    if (result < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to KWORCFileSetKeyValue[0x%04X %s:%d]", KWORCErrGet(),
                    KWORCErrFileGet() != nullptr ? KWORCErrFileGet() : "", KWORCErrLineGet());
    }
    return result;
}
