#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/errors.h"
#include "platform/strutil.h"

namespace {
constexpr char kSourceName[] = "str_trim";

// The blanks that end keys and values of the key=value files.
constexpr std::string_view kBlanks = " \t\n\r";

enum class Quotes { kKeep, kDropEnclosing };

// A destination after the source's first byte and not past its terminator
// would be overwritten while the source is still being read.
bool OverlapsSourceTail(const char* src, const char* dst, size_t srcLength) {
    const std::less<const char*> before;
    return before(src, dst) && !before(src + srcLength, dst);
}

template <typename IsStripped>
int Trim(char* szSrc, char* szDst, IsStripped stripped, Quotes quotes) {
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
    size_t first = 0, end = length;
    while (first < end && stripped(szSrc[first])) ++first;
    while (end > first && stripped(szSrc[end - 1])) --end;
    if (quotes == Quotes::kDropEnclosing && end - first >= 2 && szSrc[first] == '"' && szSrc[end - 1] == '"') {
        ++first;
        --end;
    }
    std::memmove(szDst, szSrc + first, end - first);
    szDst[end - first] = '\0';
    return static_cast<int>(end - first);
}
}  // namespace

int KWORCStrTrimSpace(char* szSrc, char* szDst) {
    return Trim(szSrc, szDst, [](char c) { return kBlanks.find(c) != std::string_view::npos; },
                Quotes::kDropEnclosing);
}

int KWORCStrTrim(char* szSrc, char* szDst, const char* szSet) {
    const std::string_view set = szSet != nullptr ? std::string_view(szSet) : kBlanks;
    return Trim(szSrc, szDst, [set](char c) { return set.find(c) != std::string_view::npos; }, Quotes::kKeep);
}
