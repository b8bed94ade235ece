/*
 * Creates, frees and empties string lists. Each list lives in one malloc'd block whose size the
 * caller asks for, raised to kListMinSize when smaller.
 */
#include <algorithm>
#include <cstdlib>

#include "platform/errors.h"
#include "platform/szlist.h"
#include "szlist_block.h"

namespace {
constexpr char kSourceName[] = "list_alloc";
}

using namespace platform_detail;

KWORSZLIST* KWORCSzListAlloc(int nSize) {
    // A request below the minimum, zero or negative included, gets kListMinSize bytes.
    const int32_t size = std::max(nSize, kListMinSize);
    auto* list = static_cast<KWORSZLIST*>(std::malloc(static_cast<size_t>(size)));
    if (list == nullptr) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    InitList(list, size);
    return list;
}

void KWORCSzListFree(KWORSZLIST* pList) {
    std::free(pList);
}

void KWORCSzListClear(KWORSZLIST* pList) {
    if (pList == nullptr) return;
    // Clearing keeps the block and its size; every byte past the header counts as free again and
    // the string area restarts at ListEnd.
    pList->nItem = 0;
    pList->nFree = static_cast<int32_t>(pList->nSize - kListHeaderBytes);
    pList->pStrLow = ListEnd(pList);
}
