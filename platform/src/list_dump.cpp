/*
 * Joins a list's items into one caller buffer with szSep between them and returns the joined
 * length. A result that would not fit with its terminating NUL fails with ERR_JOIN_TOO_LONG.
 */
#include <cstdint>
#include <cstring>

#include "platform/errors.h"
#include "platform/szlist.h"

namespace {
constexpr char kSourceName[] = "list_dump";
}

int KWORCSzListDump2Str(const KWORSZLIST* pList, const char* szSep, char* szOut, int nSize) {
    if (pList == nullptr || szSep == nullptr || szOut == nullptr || nSize <= 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        KWOR_SYSLOG(LOG_ERR, "Parameter error");
        return -1;
    }
    // Zero-filled first, so whatever has been joined when the room runs out
    // is a terminated string.
    std::memset(szOut, 0, static_cast<size_t>(nSize));
    const size_t sepLength = std::strlen(szSep);
    // Summed in 64 bits so long items cannot overflow the int. E.g. items "ab","c", separator ", "
    // and nSize 5: total is 2, then 5, and 5 >= 5 fails because the NUL would need a sixth byte.
    int64_t total = 0;
    char* end = szOut;
    for (int i = 0; i < pList->nItem; ++i) {
        const char* item = pList->rgszItem[i];
        const size_t itemLength = std::strlen(item);
        const size_t sepHere = i > 0 ? sepLength : 0;
        total += static_cast<int64_t>(sepHere + itemLength);
        if (total >= nSize) {
            KWOR_ERR_SET(ERR_JOIN_TOO_LONG);
            return -1;
        }
        end = static_cast<char*>(std::memcpy(end, szSep, sepHere)) + sepHere;
        end = static_cast<char*>(std::memcpy(end, item, itemLength)) + itemLength;
    }
    return static_cast<int>(total);
}
