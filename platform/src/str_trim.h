// The trimming rule of key=value files, on views, so that line parsers can
// apply it without copying the line.
#pragma once

#include <string_view>

namespace platform_detail {

// The blanks that end keys and values of the key=value files.
inline constexpr std::string_view kBlanks = " \t\n\r";

// What KWORCStrTrimSpace keeps of `text`: blanks off both ends, then one pair
// of enclosing double quotes when at least two characters are left.
constexpr std::string_view TrimmedField(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return text.substr(text.size());
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace platform_detail
