/*
 * Reads each key=value line of a file into the caller's hash through a two-item working list, and
 * returns the hash's entry count.
 */
#include "keyvalue_line.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/strutil.h"

namespace {
constexpr char kSourceName[] = "file_get_pair";

using namespace platform_detail;
using platform::SzListPtr;

constexpr int kWorkingListBytes = 512;
}  // namespace

int KWORCFileGetPair(const char* szPath, KWORSZHASH** ppHash) {
    if (szPath == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    SzListPtr pair(KWORCSzListAlloc(kWorkingListBytes));
    if (!pair) return -1;
    const ScanEnd end = ScanDataLines(szPath, [&](LineReader& reader) {
        // A line without "=" or without key is passed over.
        if (KWORCStrSepPair(reader.Data(), pair.Address()) < 0) return LineStep::kNext;
        const bool stored = KWORCSzHashSetValue(ppHash, pair->rgszItem[0], pair->rgszItem[1]) >= 0;
        // The list is emptied after each pair, so that rgszItem[0] and [1] are the next line's key
        // and value.
        KWORCSzListClear(pair.Get());
        return stored ? LineStep::kNext : LineStep::kFail;
    });
    if (const int code = ScanErrorCode(end); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    // A pair the hash refused stops the scan and fails the call, with no further error code set
    // here.
    return end == ScanEnd::kFailed ? -1 : (*ppHash)->nEntry;
}
