#include "keyvalue_line.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/strutil.h"

namespace {
constexpr char kSourceName[] = "file_get_keys";

using namespace platform_detail;
using platform::SzListPtr;

constexpr int kWorkingListBytes = 512;

struct Pair {
    char* key;
    char* value;
};

// Splits the line in place: the key is the first non-empty run before a
// separator, the value all that follows the separator after it. Both trimmed.
std::optional<Pair> SplitLine(char* line, const char* separators) {
    char* rest = line;
    char* key = KWORIStrSepNonEmpty(&rest, separators);
    if (key == nullptr || rest == nullptr) return std::nullopt;
    KWORCStrTrimSpace(key, nullptr);
    KWORCStrTrimSpace(rest, nullptr);
    return Pair{key, rest};
}
}  // namespace

int KWORCFileGetKeys(const char* szPath, const KWORSZLIST* pWanted, KWORSZHASH** ppHash, const char* szSeparators) {
    if (szPath == nullptr || ppHash == nullptr || *ppHash == nullptr || szSeparators == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    SzListPtr wanted(KWORCSzListAlloc(kWorkingListBytes));
    if (!wanted) return -1;
    if (pWanted != nullptr && KWORCSzListOr(wanted.Address(), pWanted, 0) == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "KWORCSzListOr() failed!! zelmerr=[0x%04X]", KWORCErrGet());
        return -1;
    }
    const bool everyKey = wanted->nItem == 0;
    const ScanEnd end = ScanDataLines(szPath, [&](LineReader& reader) {
        const std::optional<Pair> pair = SplitLine(reader.Data(), szSeparators);
        if (!pair) return LineStep::kNext;
        if (everyKey) {
            // A pair the hash cannot take is left out; the rest is still read.
            KWORCSzHashSetValue(ppHash, pair->key, pair->value);
            return LineStep::kNext;
        }
        // Only the first line of each wanted key counts.
        const int index = KWORCSzListFind(wanted.Get(), pair->key);
        if (index < 0) return LineStep::kNext;
        KWORCSzHashSetValue(ppHash, pair->key, pair->value);
        KWORCSzListRemove(wanted.Get(), index);
        return wanted->nItem == 0 ? LineStep::kStop : LineStep::kNext;
    });
    if (const int code = ScanErrorCode(end); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    return (*ppHash)->nEntry;
}
