/*
 * Looks up strings in a list: bisection when the list is sorted in the comparison's own mode, a
 * linear search when it is unsorted, and checked access by index.
 */
#include <cstring>

#include "platform/errors.h"
#include "platform/szlist.h"
#include "platform/unicode.h"
#include "szlist_block.h"

namespace {
constexpr char kSourceName[] = "list_find";

using namespace platform_detail;

// Turns bisection's negative insertion-point answer into a plain -1 for the find functions.
int FoundOrMinusOne(int bsearchResult) {
    return bsearchResult >= 0 ? bsearchResult : -1;
}
}  // namespace

// Searches items nLow..nHigh inclusive and returns the index found, else -(insertion point)-1, so
// a miss is always negative. E.g. "b" in ["a","c"]: middle 0 moves nLow to 1; middle 1 moves nHigh
// to 0; the result is -2, insertion point 1.
int KWORISzListBSearch(const KWORSZLIST* pList, int nHigh, int nLow, const char* sz, int fCase) {
    if (pList == nullptr || sz == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    while (nLow <= nHigh) {
        const int middle = nLow + (nHigh - nLow) / 2;
        const char* item = pList->rgszItem[middle];
        const int order = fCase ? KWORCUnicodeUTF8StrCaseCmp(sz, item) : std::strcmp(sz, item);
        if (fCase && order == -2) break;  // no order to follow: not found here
        if (order < 0) {
            nHigh = middle - 1;
        } else if (order > 0) {
            nLow = middle + 1;
        } else {
            return middle;
        }
    }
    return -nLow - 1;
}

const char* KWORCSzListGet(const KWORSZLIST* pList, int nIndex) {
    if (pList == nullptr || nIndex < 0 || nIndex >= pList->nItem) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    return pList->rgszItem[nIndex];
}

int KWORCSzListFind(const KWORSZLIST* pList, const char* sz) {
    // A case-sorted list is refused because byte comparison would bisect it in the wrong order.
    if (pList == nullptr || sz == nullptr || pList->nSortMode == KWOR_SZLIST_SORT_CASE) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (pList->nSortMode == KWOR_SZLIST_SORT_BYTES) {
        return FoundOrMinusOne(KWORISzListBSearch(pList, pList->nItem - 1, 0, sz, 0));
    }
    return FindLinear(pList, [sz](const char* item) { return std::strcmp(item, sz) == 0; });
}

int KWORCSzListCaseFind(const KWORSZLIST* pList, const char* sz) {
    // A byte-sorted list is refused for the same reason with the case comparison.
    if (pList == nullptr || sz == nullptr || pList->nSortMode == KWOR_SZLIST_SORT_BYTES) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (pList->nSortMode == KWOR_SZLIST_SORT_CASE) {
        return FoundOrMinusOne(KWORISzListBSearch(pList, pList->nItem - 1, 0, sz, 1));
    }
    return FindLinear(pList, [sz](const char* item) { return KWORCUnicodeUTF8StrCaseCmp(item, sz) == 0; });
}
