#include <string.h>

#include <cstring>

#include "heap_ptr.h"
#include "platform/errors.h"
#include "platform/strutil.h"

namespace {
constexpr char kSourceName[] = "str_split";

using platform_detail::HeapCopy;
using platform_detail::HeapPtr;

// Splits a private copy of sz (the caller's string stays as it is) with
// nextToken and appends every token; the count, or -1.
int SplitInto(const char* sz, const char* szDelim, KWORSZLIST** ppList, char* (*nextToken)(char**, const char*)) {
    if (sz == nullptr || szDelim == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    HeapPtr<char> copy = HeapCopy(sz, std::strlen(sz));
    if (!copy) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int count = 0;
    char* cursor = copy.get();
    while (const char* token = nextToken(&cursor, szDelim)) {
        if (KWORCSzListAppend(ppList, token) < 0) return -1;
        ++count;
    }
    return count;
}
}  // namespace

char* KWORIStrSepNonEmpty(char** pszCursor, const char* szDelim) {
    if (pszCursor == nullptr || *pszCursor == nullptr || szDelim == nullptr) return nullptr;
    char* token;
    do {
        token = strsep(pszCursor, szDelim);
    } while (token != nullptr && *token == '\0');
    return token;
}

int KWORCStrTok(const char* sz, const char* szDelim, KWORSZLIST** ppList) {
    return SplitInto(sz, szDelim, ppList, KWORIStrSepNonEmpty);
}

int KWORCStrSep(const char* sz, const char* szDelim, KWORSZLIST** ppList) {
    return SplitInto(sz, szDelim, ppList, strsep);
}
