#include <string.h>

#include <cstring>

#include "platform/heap_ptr.h"
#include "platform/errors.h"
#include "platform/strutil.h"

namespace {
constexpr char kSourceName[] = "str_split";

using platform_detail::HeapCopy;
using platform_detail::HeapPtr;

// Splitting writes over the delimiters, so it works on a private copy and
// the caller's string stays as it is. Empty with ERR_OUT_OF_MEMORY on failure.
HeapPtr<char> WorkingCopy(const char* sz) {
    HeapPtr<char> copy = HeapCopy(sz, std::strlen(sz));
    if (!copy) KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
    return copy;
}

// Appends every token that nextToken takes from a copy of sz; the count, or -1.
int SplitInto(const char* sz, const char* szDelim, KWORSZLIST** ppList, char* (*nextToken)(char**, const char*)) {
    if (sz == nullptr || szDelim == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    HeapPtr<char> copy = WorkingCopy(sz);
    if (!copy) return -1;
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

int KWORCStrSepPair(const char* sz, KWORSZLIST** ppList) {
    if (sz == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    HeapPtr<char> copy = WorkingCopy(sz);
    if (!copy) return -1;
    char* value = copy.get();
    char* key = strsep(&value, "=");
    if (KWORCStrTrimSpace(key, nullptr) <= 0 || value == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const int keyIndex = KWORCSzListAppend(ppList, key);
    if (keyIndex < 0) return -1;
    KWORCStrTrimSpace(value, nullptr);
    if (KWORCSzListAppend(ppList, value) < 0) {
        // Neither half of the pair is kept when the other is missing.
        KWORCSzListRemove(*ppList, keyIndex);
        return -1;
    }
    return 0;
}
