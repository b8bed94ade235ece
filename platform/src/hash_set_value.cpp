/*
 * Stores and replaces pairs in the string hash, copying their text into the block's pool.
 * KWORCSzHashSetValue finds the key's slot and then either replaces the value or inserts the pair.
 * Each path first asks KWORISzHashGrow for pool room, and when growth moves the block, the slot is
 * looked up again in the new one. *ppHash may be replaced, so callers must not keep the old
 * pointer or any strings read through it.
 */
#include <cstring>
#include <string_view>

#include "platform/heap_ptr.h"
#include "platform/szhash.h"
#include "szhash_block.h"

namespace {
using namespace platform_detail;

// Replaces *ppHash by the grown block; false when growing failed (the old
// block is untouched and still the caller's).
bool GrowFor(KWORSZHASH** ppHash, int64_t needed) {
    KWORSZHASH* grown = KWORISzHashGrow(*ppHash, needed);
    if (grown == nullptr) return false;
    *ppHash = grown;
    return true;
}

char* PoolCopy(KWORSZHASH* hash, std::string_view text) {
    char* copy = hash->pPoolNext;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // Each copy takes text.size() + 1 bytes from the pool; that room must exist before the call.
    hash->pPoolNext += text.size() + 1;
    hash->nPoolFree -= static_cast<int32_t>(text.size() + 1);
    return copy;
}

// A rebuild frees the block, so a key or value read from the hash itself is
// copied out before anything can grow it.
HeapPtr<char> OwnCopyIfInside(const KWORSZHASH* hash, const char*& sz, bool& failed) {
    if (!LiesInHash(hash, sz)) return nullptr;
    HeapPtr<char> copy = HeapCopy(sz, std::strlen(sz));
    if (copy) {
        sz = copy.get();
    } else {
        failed = true;
    }
    return copy;
}
}  // namespace

void KWORISzHashPutPair(KWORSZHASH* pHash, int nSlot, const char* szKey, const char* szValue) {
    KWORSZHASHSLOT& slot = pHash->rgSlot[nSlot];
    slot.szKey = PoolCopy(pHash, szKey);
    slot.szValue = PoolCopy(pHash, szValue);
    ++pHash->nEntry;
}

int KWORISzHashInsert(KWORSZHASH** ppHash, int nSlot, const char* szKey, const char* szValue) {
    const KWORSZHASH* before = *ppHash;
    // The 2 covers the NUL terminators of the key and the value.
    if (!GrowFor(ppHash, int64_t{2} + std::strlen(szKey) + std::strlen(szValue))) return -1;
    // Slot numbers refer to the old block's layout, so a moved block needs a fresh lookup.
    if (*ppHash != before) nSlot = KWORISzHashFindSlot(*ppHash, szKey);
    if (nSlot < 0) return -1;
    KWORISzHashPutPair(*ppHash, nSlot, szKey, szValue);
    return nSlot;
}

int KWORISzHashReplaceValue(KWORSZHASH** ppHash, int nSlot, const char* szKey, const char* szValue) {
    const size_t length = std::strlen(szValue);
    char* old = (*ppHash)->rgSlot[nSlot].szValue;
    // Example: replacing "hello" with "hi" overwrites the old text in place, and the 3 spare bytes
    // stay unused.
    if (std::strlen(old) >= length) {
        std::memmove(old, szValue, length + 1);
        return nSlot;
    }
    const KWORSZHASH* before = *ppHash;
    if (!GrowFor(ppHash, int64_t{1} + length)) return -1;
    if (*ppHash != before) nSlot = KWORISzHashFind(*ppHash, szKey);
    if (nSlot < 0) return -1;
    (*ppHash)->rgSlot[nSlot].szValue = PoolCopy(*ppHash, szValue);
    return nSlot;
}

int KWORCSzHashSetValue(KWORSZHASH** ppHash, const char* szKey, const char* szValue) {
    if (ppHash == nullptr || *ppHash == nullptr || szKey == nullptr || szValue == nullptr) return -1;
    bool copyFailed = false;
    const HeapPtr<char> ownKey = OwnCopyIfInside(*ppHash, szKey, copyFailed);
    const HeapPtr<char> ownValue = OwnCopyIfInside(*ppHash, szValue, copyFailed);
    // Either copy failing ends the call before the hash changes.
    if (copyFailed) return -1;
    const int slot = KWORISzHashFindSlot(*ppHash, szKey);
    if (slot < 0) return -1;
    // A slot that has a key holds this key, since FindSlot returns either the matching slot or a
    // key-less one.
    if ((*ppHash)->rgSlot[slot].szKey != nullptr) return KWORISzHashReplaceValue(ppHash, slot, szKey, szValue);
    return KWORISzHashInsert(ppHash, slot, szKey, szValue);
}
