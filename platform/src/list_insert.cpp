#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/heap_ptr.h"
#include "platform/errors.h"
#include "platform/szlist.h"
#include "szlist_block.h"

namespace {
constexpr char kSourceName[] = "list_insert";

using namespace platform_detail;

// The largest block that doubling from nSize can reach within an int32.
int64_t LargestReachableSize(int32_t nSize) {
    int64_t size = nSize;
    while (size * 2 <= kListMaxSize) size *= 2;
    return size;
}

// Bytes an insert of a string of `length` at nIndex takes from nFree: the
// copy, and one item pointer, or the pointers of the filler items up to nIndex.
int64_t InsertCost(KWORSZLIST* list, int nIndex, size_t length) {
    const int64_t items = nIndex < list->nItem ? 1 : int64_t{nIndex} - list->nItem + 1;
    return StringBytes(list, length) + items * kListItemBytes;
}

// Index for sz in a sorted list: in front of an equal item, else the insertion point.
int SortedPosition(const KWORSZLIST* list, const char* sz) {
    const int found =
        KWORISzListBSearch(list, list->nItem - 1, 0, sz, list->nSortMode == KWOR_SZLIST_SORT_CASE);
    return found >= 0 ? found : -found - 1;
}
}  // namespace

KWORSZLIST* KWORISzListExpand(KWORSZLIST* pList) {
    if (pList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    const int64_t size = int64_t{pList->nSize} * 2;
    auto* grown = size > kListMaxSize ? nullptr : static_cast<KWORSZLIST*>(std::malloc(static_cast<size_t>(size)));
    if (grown == nullptr) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    InitList(grown, static_cast<int32_t>(size));
    grown->nItem = pList->nItem;
    grown->nSortMode = pList->nSortMode;
    // Only strings still referenced move: removed items' bytes are reclaimed here.
    int64_t used = 0;
    for (int i = 0; i < pList->nItem; ++i) {
        const char* item = pList->rgszItem[i];
        if (IsFiller(pList, item)) {
            grown->rgszItem[i] = grown->szEmpty;
        } else {
            const size_t length = std::strlen(item);
            used += StringBytes(grown, length);
            grown->rgszItem[i] = StoreString(grown, item, length);
        }
        used += kListItemBytes;
    }
    grown->nFree = static_cast<int32_t>(grown->nFree - used);
    std::free(pList);
    return grown;
}

int KWORCSzListInsert(KWORSZLIST** ppList, int nIndex, const char* sz) {
    if (ppList == nullptr || *ppList == nullptr || sz == nullptr || nIndex < 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    KWORSZLIST* list = *ppList;
    if (list->nSortMode != KWOR_SZLIST_UNSORTED) nIndex = SortedPosition(list, sz);

    const size_t length = std::strlen(sz);
    // Refused before any growth: no block of this list's doubling series could hold it.
    if (InsertCost(list, nIndex, length) > LargestReachableSize(list->nSize) - kListHeaderBytes) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    // A string inside this very block (one of its items, say) dies with the
    // old block when the list grows, so it is kept aside first.
    HeapPtr<char> keptAside;
    if (list->nFree < InsertCost(list, nIndex, length) && LiesInList(list, sz)) {
        keptAside = HeapCopy(sz, length);
        if (!keptAside) {
            KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
        sz = keptAside.get();
    }
    while (list->nFree < InsertCost(list, nIndex, length)) {
        KWORSZLIST* grown = KWORISzListExpand(list);
        if (grown == nullptr) return -1;
        *ppList = list = grown;
    }

    const int64_t cost = InsertCost(list, nIndex, length);
    char* copy = StoreString(list, sz, length);
    char** items = list->rgszItem;
    if (nIndex < list->nItem) {
        std::memmove(items + nIndex + 1, items + nIndex, static_cast<size_t>(list->nItem - nIndex) * sizeof(char*));
        ++list->nItem;
    } else {
        std::fill(items + list->nItem, items + nIndex, list->szEmpty);
        list->nItem = nIndex + 1;
    }
    items[nIndex] = copy;
    list->nFree = static_cast<int32_t>(list->nFree - cost);
    return nIndex;
}

int KWORCSzListAppend(KWORSZLIST** ppList, const char* sz) {
    const int end = (ppList != nullptr && *ppList != nullptr) ? (*ppList)->nItem : 0;
    return KWORCSzListInsert(ppList, end, sz);
}

int KWORCSzListPrepend(KWORSZLIST** ppList, const char* sz) {
    return KWORCSzListInsert(ppList, 0, sz);
}
