// Sizes on the builders' command lines: decimal, optionally followed by K, M or G.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace sim {

inline std::optional<uint64_t> ParseSizeArgument(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || errno != 0 || end == text.c_str()) return std::nullopt;
    if (*end == 'K' || *end == 'k') {
        v *= 1024;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        v *= 1024 * 1024;
        ++end;
    } else if (*end == 'G' || *end == 'g') {
        v *= 1024ull * 1024 * 1024;
        ++end;
    }
    if (*end != '\0') return std::nullopt;
    return v;
}

}  // namespace sim
