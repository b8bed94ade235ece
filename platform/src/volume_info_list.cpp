#include <cstdlib>

#include "platform/volume.h"
#include "volume_chain.h"

namespace {

// Exchanges the records in the slots `at` and `later` (a slot further down
// the chain) and returns the slot that now holds the record that was at `at`.
VOLUME_INFO** Exchange(VOLUME_INFO** at, VOLUME_INFO** later) {
    VOLUME_INFO* first = *at;
    VOLUME_INFO* second = *later;
    if (first->pNext == second) {
        first->pNext = second->pNext;
        second->pNext = first;
        *at = second;
        return &second->pNext;
    }
    VOLUME_INFO* afterFirst = first->pNext;
    first->pNext = second->pNext;
    second->pNext = afterFirst;
    *at = second;
    *later = first;
    return later;
}

}  // namespace

void ZELMVolumeInfoListFree(VOLUME_INFO* pList) {
    platform_detail::FreeChain(pList);
}

// Callers see the order in which records of equal number come back, so the
// exchange order stays as it always was rather than becoming a stable sort.
VOLUME_INFO* ZELMIVolumeInfoListSort(VOLUME_INFO* pList) {
    if (pList == nullptr || pList->pNext == nullptr) return pList;
    for (VOLUME_INFO** position = &pList; *position != nullptr; position = &(*position)->pNext) {
        for (VOLUME_INFO** scan = &(*position)->pNext; *scan != nullptr; scan = &(*scan)->pNext) {
            if ((*scan)->number < (*position)->number) scan = Exchange(position, scan);
        }
    }
    return pList;
}
