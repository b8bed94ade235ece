/*
 * Tests whether a non-comment line contains, begins with or ends with a pattern, optionally after
 * both are upper-cased into heap copies by the UTF-8 converter.
 */
#include <string_view>

#include "platform/heap_ptr.h"
#include "keyvalue_line.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/unicode.h"

namespace {
constexpr char kSourceName[] = "file_line_match";

using namespace platform_detail;

// The upper-cased form of sz in a buffer of its own size, or empty when the
// text cannot be converted (the reason is recorded).
HeapPtr<char> UpperCopy(const char* sz) {
    // A first call with no buffer returns the length the upper-cased text needs.
    const int length = KWORCUnicodeUTF8StrUpper(sz, nullptr, 0);
    if (length < 0) return nullptr;
    HeapPtr<char> upper = HeapAlloc<char>(static_cast<size_t>(length) + 1);
    if (!upper) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // A second conversion that gives a different length is taken as a failure.
    if (KWORCUnicodeUTF8StrUpper(sz, upper.get(), length + 1) != length) return nullptr;
    return upper;
}

bool Matches(std::string_view line, std::string_view pattern, int flags) {
    // KWOR_MATCH_BEGIN takes precedence over KWOR_MATCH_END when both are set.
    if ((flags & KWOR_MATCH_BEGIN) != 0) return line.starts_with(pattern);
    if ((flags & KWOR_MATCH_END) != 0) {
        // The end test ignores the text from the last line feed on: "key=1\n" ends with "1".
        const size_t newline = line.rfind('\n');
        return line.substr(0, newline).ends_with(pattern);
    }
    return line.find(pattern) != std::string_view::npos;
}
}  // namespace

int KWORCFileLineMatch(const char* szLine, const char* szPattern, int nFlags) {
    if (szLine == nullptr || szPattern == nullptr || nFlags < 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return 0;
    }
    if (IsCommentLine(szLine)) return 0;
    if ((nFlags & KWOR_MATCH_UPPER) == 0) return Matches(szLine, szPattern, nFlags) ? 1 : 0;
    const HeapPtr<char> line = UpperCopy(szLine);
    const HeapPtr<char> pattern = UpperCopy(szPattern);
    // A failed conversion counts as no match.
    if (!line || !pattern) return 0;
    return Matches(line.get(), pattern.get(), nFlags) ? 1 : 0;
}
