// Layout rules of the KWORSZHASH block shared by the hash's sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/szhash.h"

namespace platform_detail {

constexpr int32_t kHashInitialSlots = 31;
constexpr int32_t kHashMinPool = 512;
constexpr int64_t kHashHeaderBytes = offsetof(KWORSZHASH, rgSlot);
constexpr int64_t kHashSlotBytes = sizeof(KWORSZHASHSLOT);

inline char* PoolStart(KWORSZHASH* hash) {
    return reinterpret_cast<char*>(hash->rgSlot + hash->nSlot);
}

inline int64_t BlockBytes(const KWORSZHASH* hash) {
    return kHashHeaderBytes + hash->nSlot * kHashSlotBytes + hash->nPoolSize;
}

// True when p points into the block, which a rebuild frees.
inline bool LiesInHash(const KWORSZHASH* hash, const void* p) {
    const auto offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(hash);
    return offset < static_cast<uintptr_t>(BlockBytes(hash));
}

inline bool IsUnused(const KWORSZHASHSLOT& slot) {
    return slot.szKey == nullptr && slot.szValue == nullptr;
}

}  // namespace platform_detail
