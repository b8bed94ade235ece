/*
 * Removes items from a list by index, shifting later pointers down and handing back the removed
 * string, whose bytes stay in the block.
 */
#include <cstring>

#include "platform/errors.h"
#include "platform/szlist.h"
#include "szlist_block.h"

namespace {
constexpr char kSourceName[] = "list_remove";
}

const char* KWORCSzListRemove(KWORSZLIST* pList, int nIndex) {
    if (pList == nullptr || nIndex < 0 || nIndex >= pList->nItem) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    char** items = pList->rgszItem;
    char* removed = items[nIndex];
    // Moves the nItem-nIndex-1 pointers after the slot down one; for the last item that count is
    // zero.
    std::memmove(items + nIndex, items + nIndex + 1, static_cast<size_t>(pList->nItem - nIndex - 1) * sizeof(char*));
    --pList->nItem;
    // The string's bytes stay until the block grows; only the pointer is given back.
    pList->nFree = static_cast<int32_t>(pList->nFree + platform_detail::kListItemBytes);
    return removed;
}

const char* KWORCSzListRemoveFirst(KWORSZLIST* pList) {
    if (pList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    // An empty list fails in KWORCSzListRemove's bounds check.
    return KWORCSzListRemove(pList, 0);
}

const char* KWORCSzListRemoveLast(KWORSZLIST* pList) {
    if (pList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    // On an empty list the index is -1, which KWORCSzListRemove rejects with ERR_BAD_PARAMETER.
    return KWORCSzListRemove(pList, pList->nItem - 1);
}
