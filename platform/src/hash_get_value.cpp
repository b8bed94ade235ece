#include "platform/szhash.h"

const char* KWORCSzHashGetValue(const KWORSZHASH* pHash, const char* szKey) {
    const int slot = KWORISzHashFind(pHash, szKey);
    return slot < 0 ? nullptr : pHash->rgSlot[slot].szValue;
}

const char* KWORCSzHashRemoveKey(KWORSZHASH* pHash, const char* szKey) {
    const int slot = KWORISzHashFind(pHash, szKey);
    if (slot < 0) return nullptr;
    // The value stays: a key-less slot with a value is a tombstone, which
    // keeps the probe chains through it intact.
    pHash->rgSlot[slot].szKey = nullptr;
    --pHash->nEntry;
    return pHash->rgSlot[slot].szValue;
}

int KWORCSzHashEnumKey(const KWORSZHASH* pHash, KWORSZLIST** ppList) {
    if (pHash == nullptr) return -1;
    int count = 0;
    for (int32_t i = 0; i < pHash->nSlot && count < pHash->nEntry; ++i) {
        const char* key = pHash->rgSlot[i].szKey;
        if (key == nullptr) continue;
        if (ppList != nullptr && KWORCSzListAppend(ppList, key) < 0) return -1;
        ++count;
    }
    return count;
}
