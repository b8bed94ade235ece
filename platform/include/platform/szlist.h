// KWORSZLIST: a growable list of strings held in one malloc'd block (header,
// item pointers growing up, string copies growing down from the block's end),
// optionally kept in byte order or case-insensitive order.
//
// Functions that may grow a list take the address of the caller's pointer:
// growth replaces the block, so earlier copies of the pointer and item
// pointers taken before the call are stale afterwards.
#pragma once

#include "platform/block_ptr.h"

#include <cstdint>

enum : int {
    KWOR_SZLIST_UNSORTED = 0x0,
    KWOR_SZLIST_SORT_BYTES = 0x1,   // strcmp order
    KWOR_SZLIST_SORT_CASE = 0x10,   // KWORCUnicodeUTF8StrCaseCmp order
};

enum : int {
    KWOR_SZLIST_OR_NEW = 0x1000,  // KWORCSzListOr builds a new list, leaving the first untouched
};

struct KWORSZLIST {
    int32_t nSize;      // bytes in the whole block
    int32_t nItem;      // items in rgszItem; callers read it to iterate
    int32_t nFree;      // bytes free between the item pointers and pStrLow
    int32_t nSortMode;  // KWOR_SZLIST_UNSORTED, _SORT_BYTES or _SORT_CASE
    char* pStrLow;      // lowest byte of the string area
    char* szEmpty;      // the block's last byte, always zero: filler items point here
    char* rgszItem[];   // read-only views into the block, in list order
};

// New empty unsorted list of max(nSize, 512) bytes, or NULL.
KWORSZLIST* KWORCSzListAlloc(int nSize);
void KWORCSzListFree(KWORSZLIST* pList);
// Empties the list in place, keeping its block and sort mode.
void KWORCSzListClear(KWORSZLIST* pList);

// Index where a copy of sz went, or -1. A sorted list chooses the index
// itself; an index beyond the end is reached with empty filler items.
int KWORCSzListInsert(KWORSZLIST** ppList, int nIndex, const char* sz);
int KWORCSzListAppend(KWORSZLIST** ppList, const char* sz);
int KWORCSzListPrepend(KWORSZLIST** ppList, const char* sz);

const char* KWORCSzListGet(const KWORSZLIST* pList, int nIndex);
// Index of an item equal to sz (strcmp / ignoring case), or -1.
int KWORCSzListFind(const KWORSZLIST* pList, const char* sz);
int KWORCSzListCaseFind(const KWORSZLIST* pList, const char* sz);

// The removed item's pointer (still readable until the list grows, is
// cleared or freed), or NULL.
const char* KWORCSzListRemove(KWORSZLIST* pList, int nIndex);
const char* KWORCSzListRemoveFirst(KWORSZLIST* pList);
const char* KWORCSzListRemoveLast(KWORSZLIST* pList);

// Joins the items with szSep into szOut (nSize bytes). Joined length, or -1.
int KWORCSzListDump2Str(const KWORSZLIST* pList, const char* szSep, char* szOut, int nSize);

// Sorts into KWOR_SZLIST_SORT_BYTES or _SORT_CASE order (filler items are
// dropped); KWOR_SZLIST_UNSORTED only marks the list unsorted.
void KWORCSzListSort(KWORSZLIST* pList, int nMode);

// Union of *ppList and pOther: in place (flags 0), or as a new list owned by
// the caller (KWOR_SZLIST_OR_NEW). NULL on failure.
KWORSZLIST* KWORCSzListOr(KWORSZLIST** ppList, const KWORSZLIST* pOther, int nFlags);

// Internal operations, shared by the list's own sources.

// Bisection over items nLow..nHigh: the index of an equal item, or the
// complement (-i - 1) of the insertion point i.
int KWORISzListBSearch(const KWORSZLIST* pList, int nHigh, int nLow, const char* sz, int fCase);
// A copy of the list in a block of twice the size (the old block is freed),
// or NULL with the old block untouched.
KWORSZLIST* KWORISzListExpand(KWORSZLIST* pList);
// Drops the filler items.
void KWORISzListCompact(KWORSZLIST* pList);
// qsort comparisons of two item pointers.
int KWORISzListCmp(const void* a, const void* b);
int KWORISzListCaseCmp(const void* a, const void* b);

namespace platform {

// Owns a list; Address() hands it to the functions that may replace the block.
using SzListPtr = BlockPtr<KWORSZLIST, KWORCSzListFree>;

}  // namespace platform
