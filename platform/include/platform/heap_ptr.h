// Owner of a malloc'd block: the platform's C-style interfaces hand out and
// take back malloc'd memory (realloc'd buffers, list blocks), so the owner
// frees with free() rather than delete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform_detail {

struct FreeDeleter {
    void operator()(void* block) const noexcept { std::free(block); }
};

template <typename T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;

// Room for `count` objects of T, or empty when the size overflows or malloc fails.
template <typename T>
HeapPtr<T> HeapAlloc(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return nullptr;
    return HeapPtr<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

// A zero-terminated copy of the `length` bytes at sz, or empty when malloc fails.
inline HeapPtr<char> HeapCopy(const char* sz, size_t length) {
    HeapPtr<char> copy = HeapAlloc<char>(length + 1);
    if (copy) {
        std::memcpy(copy.get(), sz, length);
        copy.get()[length] = '\0';
    }
    return copy;
}

}  // namespace platform_detail
