/*
 * Splits a key=value string at its first '=' into a trimmed key and value and appends both to a
 * list. It works on a heap copy, so the caller's string is untouched.
 */
#include <string.h>

#include <cstring>

#include "heap_ptr.h"
#include "platform/errors.h"
#include "platform/strutil.h"

namespace {
constexpr char kSourceName[] = "str_sep_pair";

using platform_detail::HeapCopy;
using platform_detail::HeapPtr;
}  // namespace

int KWORCStrSepPair(const char* sz, KWORSZLIST** ppList) {
    if (sz == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    HeapPtr<char> copy = HeapCopy(sz, std::strlen(sz));
    if (!copy) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    char* value = copy.get();
    // strsep splits at the first '=' only, so "a=b=c" gives key a and value b=c; without any '=',
    // value becomes null.
    char* key = strsep(&value, "=");
    // Trimming also drops one pair of enclosing double quotes; an empty key is refused.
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
