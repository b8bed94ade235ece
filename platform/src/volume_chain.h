// The volume code's records (table rows, volume records) are calloc'd blocks
// chained through pNext; a chain is freed whole.
#pragma once

#include <cstdlib>

namespace platform_detail {

template <typename Record>
void FreeChain(Record* head) {
    while (head != nullptr) {
        Record* next = head->pNext;
        std::free(head);
        head = next;
    }
}

}  // namespace platform_detail
