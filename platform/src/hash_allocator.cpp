/*
 * Allocates, frees and grows the string hash as one heap block holding the header, the slot array
 * and a pool for key and value text. Growth never happens in place: KWORISzHashRealloc allocates a
 * new block, reinserts the live pairs and frees the old one, so every pointer into the old block
 * dies with it. Tombstones and abandoned value text are not carried over.
 */
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/szhash.h"
#include "szhash_block.h"

namespace {
constexpr char kSourceName[] = "hash_allocator";

using namespace platform_detail;

// Below this share of free slots (tombstones count as free) the table grows.
constexpr float kMinFreeSlotRatio = 0.25F;

// Example: 16 slots grow to 59.
int64_t GrownSlotCount(int64_t slots) {
    return slots * 4 - 5;
}
}  // namespace

KWORSZHASH* KWORISzHashAllocator(int64_t nSlot, int64_t nPoolSize) {
    // Both counts are int32 fields, so the block's size fits 64 bits.
    if (nSlot <= 0 || nSlot > INT32_MAX || nPoolSize < 0 || nPoolSize > INT32_MAX) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // calloc zeroes the block, so every slot starts with a null key and a null value.
    const int64_t bytes = kHashHeaderBytes + nSlot * kHashSlotBytes + nPoolSize;
    auto* hash = static_cast<KWORSZHASH*>(std::calloc(1, static_cast<size_t>(bytes)));
    if (hash == nullptr) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    hash->nPoolSize = static_cast<int32_t>(nPoolSize);
    hash->nPoolFree = static_cast<int32_t>(nPoolSize);
    hash->nSlot = static_cast<int32_t>(nSlot);
    hash->pPoolNext = PoolStart(hash);
    return hash;
}

KWORSZHASH* KWORCSzHashAlloc(int nPoolSize) {
    // The pool is never smaller than kHashMinPool.
    return KWORISzHashAllocator(kHashInitialSlots, nPoolSize > kHashMinPool ? nPoolSize : kHashMinPool);
}

void KWORCSzHashFree(KWORSZHASH* pHash) {
    std::free(pHash);
}

void KWORISzHashRehash(const KWORSZHASH* pOld, KWORSZHASH* pNew) {
    for (int32_t i = 0; i < pOld->nSlot; ++i) {
        const KWORSZHASHSLOT& slot = pOld->rgSlot[i];
        if (slot.szKey == nullptr) continue;
        KWORISzHashPutPair(pNew, KWORISzHashFindSlot(pNew, slot.szKey), slot.szKey, slot.szValue);
    }
}

KWORSZHASH* KWORISzHashRealloc(KWORSZHASH* pHash, int64_t nSlot, int64_t nPoolSize) {
    KWORSZHASH* grown = KWORISzHashAllocator(nSlot, nPoolSize);
    if (grown == nullptr) return nullptr;
    // The old block is freed only after the copy, so when allocation fails the caller still holds
    // a valid hash.
    KWORISzHashRehash(pHash, grown);
    KWORCSzHashFree(pHash);
    return grown;
}

KWORSZHASH* KWORISzHashGrow(KWORSZHASH* pHash, int64_t nNeeded) {
    const int32_t freeSlots = pHash->nSlot - pHash->nEntry;
    // Example: 16 slots with 13 entries leave 3 free, and 3/16 = 0.1875 is below 0.25, so the slot
    // count grows.
    const bool slotsShort = static_cast<float>(freeSlots) / static_cast<float>(pHash->nSlot) < kMinFreeSlotRatio;
    const bool poolShort = nNeeded >= pHash->nPoolFree;
    if (!slotsShort && !poolShort) return pHash;

    const int64_t slots = slotsShort ? GrownSlotCount(pHash->nSlot) : pHash->nSlot;
    int64_t pool = pHash->nPoolSize;
    if (poolShort && nNeeded > INT32_MAX) {
        pool = INT64_MAX;  // can never fit the pool: the allocator refuses it
    } else if (poolShort) {
        // Room for the free slots at the average size of a stored pair.
        const int64_t perEntry =
            pHash->nEntry != 0
                ? static_cast<int64_t>(static_cast<float>(pHash->nPoolSize) / static_cast<float>(pHash->nEntry))
                : nNeeded;
        // Example: a 1024-byte pool, 8 entries, 8 free slots and 20 bytes needed give perEntry 128
        // and a pool of 1024 + 128*8 + 20 = 2068.
        pool = pHash->nPoolSize + perEntry * freeSlots + nNeeded;
    }
    return KWORISzHashRealloc(pHash, slots, pool);
}
