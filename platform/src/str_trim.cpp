#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/errors.h"
#include "platform/strutil.h"
#include "str_trim.h"

namespace {
constexpr char kSourceName[] = "str_trim";

using platform_detail::kBlanks;
using platform_detail::TrimmedField;

// A destination after the source's first byte and not past its terminator
// would be overwritten while the source is still being read.
bool OverlapsSourceTail(const char* src, const char* dst, size_t srcLength) {
    const std::less<const char*> before;
    return before(src, dst) && !before(src + srcLength, dst);
}

// Copies what `kept` keeps of szSrc (a view into it) to szDst.
template <typename Kept>
int Trim(char* szSrc, char* szDst, Kept kept) {
    if (szSrc == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const size_t length = std::strlen(szSrc);
    if (szDst == nullptr) szDst = szSrc;
    if (OverlapsSourceTail(szSrc, szDst, length) || length > INT32_MAX) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const std::string_view result = kept(std::string_view(szSrc, length));
    std::memmove(szDst, result.data(), result.size());
    szDst[result.size()] = '\0';
    return static_cast<int>(result.size());
}
}  // namespace

int KWORCStrTrimSpace(char* szSrc, char* szDst) {
    return Trim(szSrc, szDst, TrimmedField);
}

int KWORCStrTrim(char* szSrc, char* szDst, const char* szSet) {
    const std::string_view set = szSet != nullptr ? std::string_view(szSet) : kBlanks;
    return Trim(szSrc, szDst, [set](std::string_view text) {
        const size_t first = text.find_first_not_of(set);
        if (first == std::string_view::npos) return text.substr(text.size());
        return text.substr(first, text.find_last_not_of(set) - first + 1);
    });
}
