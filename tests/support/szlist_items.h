// Reading string lists in tests.
#pragma once

#include <string>
#include <vector>

#include "platform/szlist.h"

namespace zelm::test {

// The items in list order (filler items read as empty strings).
inline std::vector<std::string> Items(const KWORSZLIST* list) {
    return std::vector<std::string>(list->rgszItem, list->rgszItem + list->nItem);
}

// A new list holding `items`, then sorted in `mode`.
inline platform::SzListPtr MakeList(const std::vector<std::string>& items, int mode = KWOR_SZLIST_UNSORTED) {
    platform::SzListPtr list(KWORCSzListAlloc(0));
    for (const auto& item : items) KWORCSzListAppend(list.Address(), item.c_str());
    KWORCSzListSort(list.Get(), mode);
    return list;
}

}  // namespace zelm::test
