// Command lines of the appliance builders: sizes (decimal, optionally followed
// by K, M or G) and the way out on a bad argument.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace sim {

inline std::optional<uint64_t> ParseSizeArgument(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || errno != 0 || end == text.c_str()) return std::nullopt;
    unsigned long long unit = 1;
    if (*end == 'K' || *end == 'k') unit = 1024;
    if (*end == 'M' || *end == 'm') unit = 1024 * 1024;
    if (*end == 'G' || *end == 'g') unit = 1024ull * 1024 * 1024;
    if (unit != 1) ++end;
    if (v > UINT64_MAX / unit) return std::nullopt;
    v *= unit;
    if (*end != '\0') return std::nullopt;
    return v;
}

// "<program>: <message>" on stderr, then exit status 1.
[[noreturn]] inline void FailCommand(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(1);
}

// The size `text` gives, or FailCommand with "bad size [text]".
inline uint64_t SizeArgumentOrFail(const char* program, const std::string& text) {
    const std::optional<uint64_t> size = ParseSizeArgument(text);
    if (!size) FailCommand(program, "bad size [" + text + "]");
    return *size;
}

}  // namespace sim
