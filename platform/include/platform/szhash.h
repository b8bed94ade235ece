// KWORSZHASH: a string-to-string hash table held in one malloc'd block (header,
// slot table, string pool), with open addressing, linear probing and
// tombstones for removed keys. Keys enumerate in slot order, which is the
// order in which new keys are appended to files, so the hash function and
// the probing fix observable file contents.
//
// Functions that may grow a hash take the address of the caller's pointer:
// growth replaces the block, so earlier copies of the pointer and value
// pointers taken before the call are stale afterwards.
#pragma once

#include "platform/block_ptr.h"

#include <cstdint>

#include "platform/szlist.h"

// Never used: both NULL. In use: szKey set. Tombstone: szKey NULL, szValue set.
struct KWORSZHASHSLOT {
    char* szKey;
    char* szValue;
};

struct KWORSZHASH {
    int32_t nPoolSize;         // bytes of the string pool
    int32_t nPoolFree;         // pool bytes not yet used
    int32_t nSlot;             // slots in rgSlot
    int32_t nEntry;            // keys stored (tombstones not counted)
    char* pPoolNext;           // next free pool byte; the pool fills upwards
    KWORSZHASHSLOT rgSlot[];   // followed by the pool
};

// A new empty hash of 31 slots and a pool of max(nPoolSize, 512) bytes, or
// NULL with ERR_OUT_OF_MEMORY.
KWORSZHASH* KWORCSzHashAlloc(int nPoolSize);
void KWORCSzHashFree(KWORSZHASH* pHash);

// Stores a copy of the pair; the index of the key's slot, or -1.
int KWORCSzHashSetValue(KWORSZHASH** ppHash, const char* szKey, const char* szValue);
// The key's value (valid until the next set or free), or NULL.
const char* KWORCSzHashGetValue(const KWORSZHASH* pHash, const char* szKey);
// Removes the key; its value (readable until the table is rebuilt), or NULL.
const char* KWORCSzHashRemoveKey(KWORSZHASH* pHash, const char* szKey);
// Appends the keys in slot order to *ppList (only counts when ppList is
// NULL). The number of keys, or -1.
int KWORCSzHashEnumKey(const KWORSZHASH* pHash, KWORSZLIST** ppList);

// Internal operations, shared by the hash's own sources. Counts and sizes
// are 64-bit so that growth is checked before it is narrowed to the block's
// 32-bit fields.

// A zeroed block of nSlot slots and a pool of nPoolSize bytes, or NULL with
// ERR_OUT_OF_MEMORY (also when the sizes do not fit the block's fields).
KWORSZHASH* KWORISzHashAllocator(int64_t nSlot, int64_t nPoolSize);
// Home slot: the sum of the key's little-endian 32-bit words modulo nSlot;
// -1 for a NULL key or no slots.
int KWORISzHashKey(const char* szKey, int nSlot);
// The slot holding the key, or -1.
int KWORISzHashFind(const KWORSZHASH* pHash, const char* szKey);
// The slot in which to store the key, or -1.
int KWORISzHashFindSlot(const KWORSZHASH* pHash, const char* szKey);
// The block after making room for one more entry needing nNeeded pool
// bytes: the same block, or a rebuilt one (the old one freed); NULL when the
// rebuild fails (the old block untouched).
KWORSZHASH* KWORISzHashGrow(KWORSZHASH* pHash, int64_t nNeeded);
// A rebuilt block of nSlot slots and nPoolSize pool bytes holding the live
// pairs (the old block freed), or NULL (the old block untouched).
KWORSZHASH* KWORISzHashRealloc(KWORSZHASH* pHash, int64_t nSlot, int64_t nPoolSize);
// Moves the live pairs of pOld into the empty pNew, in pOld's slot order.
void KWORISzHashRehash(const KWORSZHASH* pOld, KWORSZHASH* pNew);
// Store a new pair at, or a new value into, nSlot (growing *ppHash first
// as needed). The slot index, or -1.
int KWORISzHashInsert(KWORSZHASH** ppHash, int nSlot, const char* szKey, const char* szValue);
int KWORISzHashReplaceValue(KWORSZHASH** ppHash, int nSlot, const char* szKey, const char* szValue);
// Copies the pair to the pool and points nSlot at it; the pool must have room.
void KWORISzHashPutPair(KWORSZHASH* pHash, int nSlot, const char* szKey, const char* szValue);

namespace platform {

// Owns a hash; Address() hands it to the functions that may replace the block.
using SzHashPtr = BlockPtr<KWORSZHASH, KWORCSzHashFree>;

}  // namespace platform
