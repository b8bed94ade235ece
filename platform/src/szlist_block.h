// Layout rules of the KWORSZLIST block shared by the list's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/szlist.h"

namespace platform_detail {

constexpr int32_t kListMinSize = 512;
constexpr int64_t kListHeaderBytes = offsetof(KWORSZLIST, rgszItem);
constexpr int64_t kListItemBytes = sizeof(char*);
constexpr int64_t kListMaxSize = INT32_MAX;  // nSize is an int32

inline char* ListEnd(KWORSZLIST* list) {
    return reinterpret_cast<char*>(list) + list->nSize;
}

inline bool IsFiller(const KWORSZLIST* list, const char* item) {
    return item == list->szEmpty;
}

inline bool IsKnownSortMode(int mode) {
    return mode == KWOR_SZLIST_UNSORTED || mode == KWOR_SZLIST_SORT_BYTES || mode == KWOR_SZLIST_SORT_CASE;
}

inline bool LiesInList(const KWORSZLIST* list, const void* p) {
    const auto offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(list);
    return offset < static_cast<uintptr_t>(list->nSize);
}

// An empty list of nSize bytes in a fresh block.
inline void InitList(KWORSZLIST* list, int32_t nSize) {
    list->nSize = nSize;
    list->nItem = 0;
    list->nFree = static_cast<int32_t>(nSize - kListHeaderBytes);
    list->nSortMode = KWOR_SZLIST_UNSORTED;
    list->pStrLow = ListEnd(list);
    list->szEmpty = ListEnd(list) - 1;
    *list->szEmpty = '\0';
}

// Bytes a copy of a string of `length` takes from the string area. The first
// string shares its terminator with szEmpty; an empty one placed there would
// be szEmpty itself and pass for a filler item, so it skips that byte.
inline int64_t StringBytes(KWORSZLIST* list, size_t length) {
    const bool wouldBeSzEmpty = length == 0 && list->pStrLow == ListEnd(list);
    return static_cast<int64_t>(length) + 1 + (wouldBeSzEmpty ? 1 : 0);
}

// Copies sz (of `length`) below pStrLow and returns the copy; the caller
// accounts for it in nFree (StringBytes before the call).
inline char* StoreString(KWORSZLIST* list, const char* sz, size_t length) {
    list->pStrLow -= StringBytes(list, length);
    std::memmove(list->pStrLow, sz, length + 1);
    return list->pStrLow;
}

// First item that is not a filler item and satisfies `equal`, or -1.
template <typename Equal>
int FindLinear(const KWORSZLIST* list, Equal equal) {
    for (int i = 0; i < list->nItem; ++i) {
        const char* item = list->rgszItem[i];
        if (!IsFiller(list, item) && equal(item)) return i;
    }
    return -1;
}

}  // namespace platform_detail
