/*
 * Sorts a string list in place, either by byte order or by a UTF-8 case-insensitive order, after
 * first dropping the slots that point at the list's shared empty string. KWORCSzListSort checks
 * the mode, does nothing when the list already carries that mode, compacts, sorts and then records
 * the mode in nSortMode.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/szlist.h"
#include "platform/unicode.h"
#include "szlist_block.h"

namespace {
constexpr char kSourceName[] = "list_sort";

using namespace platform_detail;

// slot points at an element of rgszItem, so it is dereferenced once to reach the string; both
// qsort comparators receive such slots.
const char* ItemAt(const void* slot) {
    return *static_cast<const char* const*>(slot);
}
}  // namespace

int KWORISzListCmp(const void* a, const void* b) {
    return std::strcmp(ItemAt(a), ItemAt(b));
}

int KWORISzListCaseCmp(const void* a, const void* b) {
    const int order = KWORCUnicodeUTF8StrCaseCmp(ItemAt(a), ItemAt(b));
    // A -2 from the case comparison becomes -1, so qsort only ever sees a negative, zero or
    // positive order in the usual sense.
    return order == -2 ? -1 : order;
}

void KWORISzListCompact(KWORSZLIST* pList) {
    if (pList == nullptr) return;
    char** items = pList->rgszItem;
    // std::remove compares pointers, not text, so only slots holding the szEmpty pointer itself
    // are dropped; an equal but separate empty string stays, and the order of the kept items is
    // preserved.
    char** kept = std::remove(items, items + pList->nItem, pList->szEmpty);
    const auto dropped = static_cast<int32_t>(items + pList->nItem - kept);
    pList->nItem -= dropped;
    // Each dropped slot gives kListItemBytes back to nFree; for example, three dropped slots add 3
    // * kListItemBytes.
    pList->nFree = static_cast<int32_t>(pList->nFree + dropped * kListItemBytes);
}

void KWORCSzListSort(KWORSZLIST* pList, int nMode) {
    if (pList == nullptr) return;
    if (!IsKnownSortMode(nMode)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return;
    }
    // Asking for the current mode returns before compaction. Switching to KWOR_SZLIST_UNSORTED
    // only records the mode and leaves the order as it is.
    if (nMode == pList->nSortMode) return;
    if (nMode != KWOR_SZLIST_UNSORTED) {
        KWORISzListCompact(pList);
        // qsort, not std::sort: a failed case comparison sorts as smaller
        // both ways round, and the sort must stay in bounds regardless.
        std::qsort(pList->rgszItem, static_cast<size_t>(pList->nItem), sizeof(char*),
                   nMode == KWOR_SZLIST_SORT_CASE ? KWORISzListCaseCmp : KWORISzListCmp);
    }
    pList->nSortMode = nMode;
}
