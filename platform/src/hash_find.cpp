/*
 * Finds slots in the open-addressing string hash. KWORISzHashKey gives a key's home slot, and both
 * finders probe forward one slot at a time, wrapping at the end, for at most nSlot steps.
 * KWORISzHashFind answers only for an existing key. KWORISzHashFindSlot also answers where a new
 * key should go, preferring the first key-less slot it passed.
 */
#include <cstdint>
#include <cstring>

#include "platform/szhash.h"
#include "szhash_block.h"

using platform_detail::IsUnused;

int KWORISzHashKey(const char* szKey, int nSlot) {
    if (szKey == nullptr || nSlot <= 0) return -1;
    uint32_t sum = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(szKey);
    const size_t length = std::strlen(szKey);
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        // Bytes are packed little-endian into 4-byte words that are summed. Example: "ab" gives
        // 0x6261 = 25185, and 25185 % 16 = 1. The empty key always hashes to slot 0.
        for (size_t b = 0; b < 4 && i + b < length; ++b) word |= uint32_t{bytes[i + b]} << (8 * b);
        sum += word;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nSlot));
}

int KWORISzHashFind(const KWORSZHASH* pHash, const char* szKey) {
    if (pHash == nullptr) return -1;
    const int home = KWORISzHashKey(szKey, pHash->nSlot);
    if (home < 0) return -1;
    for (int step = 0, i = home; step < pHash->nSlot; ++step, i = i + 1 == pHash->nSlot ? 0 : i + 1) {
        const KWORSZHASHSLOT& slot = pHash->rgSlot[i];
        if (slot.szKey != nullptr && std::strcmp(slot.szKey, szKey) == 0) return i;
        // A tombstone does not end the search; only an unused slot does.
        if (IsUnused(slot)) return -1;
    }
    return -1;
}

int KWORISzHashFindSlot(const KWORSZHASH* pHash, const char* szKey) {
    if (pHash == nullptr) return -1;
    const int home = KWORISzHashKey(szKey, pHash->nSlot);
    if (home < 0) return -1;
    const KWORSZHASHSLOT& homeSlot = pHash->rgSlot[home];
    if (IsUnused(homeSlot) || (homeSlot.szKey != nullptr && std::strcmp(homeSlot.szKey, szKey) == 0)) return home;
    // The home slot is never remembered, even as a tombstone.
    int remembered = -1;
    for (int step = 1, i = home; step < pHash->nSlot; ++step) {
        i = i + 1 == pHash->nSlot ? 0 : i + 1;
        const KWORSZHASHSLOT& slot = pHash->rgSlot[i];
        if (slot.szKey != nullptr) {
            if (std::strcmp(slot.szKey, szKey) == 0) return i;
            continue;
        }
        if (remembered < 0) remembered = i;
        if (IsUnused(slot)) return remembered;
    }
    // After a full loop the result is the first key-less slot past home, or -1 when every other
    // slot holds a different key.
    return remembered;
}
