// The one way the updater fills a fixed-size text field: cut at its size,
// always NUL-terminated, whatever the source's length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

template <size_t N>
void UPDTCopyCut(char (&szDst)[N], std::string_view src) {
    static_assert(N > 0);
    const size_t length = std::min(src.size(), N - 1);
    std::memcpy(szDst, src.data(), length);
    std::memset(szDst + length, 0, N - length);
}

// For a field whose cut text would mean something else (a path names
// another directory): copies src whole, or returns false and leaves szDst
// as it was.
template <size_t N>
bool UPDTCopyWhole(char (&szDst)[N], std::string_view src) {
    if (src.size() >= N) return false;
    UPDTCopyCut(szDst, src);
    return true;
}
