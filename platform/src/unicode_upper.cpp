/*
 * Upper-cases text with ICU's root-locale full case mapping. KWORCUnicodeUTF16StrUpper maps into
 * the caller's buffer and, when the result plus terminator does not fit, reallocs that buffer to
 * exactly the needed size and maps again, handing the possibly moved pointer back through ppBuf;
 * the buffer must therefore come from the malloc family. KWORCUnicodeUTF8StrUpper converts UTF-8
 * to UTF-16, upper-cases through that UTF-16 path, converts back and copies the result out only
 * when it fits whole.
 */
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/unicode.h"
#include "unicode_convert.h"

namespace {
constexpr char kSourceName[] = "unicode_upper";

// A UTF-16 unit never needs more than three UTF-8 bytes (a surrogate pair,
// two units, needs four); six is the generous bound.
constexpr int64_t kUtf8BytesPerUnit = 6;

// Root-locale full case mapping into buf; a result equal to the capacity
// comes back without its terminator (ICU's not-terminated warning).
int32_t ToUpper(UChar* buf, int32_t capacity, const UChar* szSrc, UErrorCode& status) {
    // ICU calls return at once on an incoming failure status, so each mapping starts from a clean
    // one.
    status = U_ZERO_ERROR;
    return u_strToUpper(buf, capacity, szSrc, -1, "", &status);
}
}  // namespace

int KWORCUnicodeUTF16StrUpper(const UChar* szSrc, UChar** ppBuf, int nCapacity) {
    if (szSrc == nullptr || ppBuf == nullptr || *ppBuf == nullptr || nCapacity <= 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    UErrorCode status;
    int32_t length = ToUpper(*ppBuf, nCapacity, szSrc, status);
    // A length equal to the capacity succeeds only with ICU's not-terminated warning, so it falls
    // through to the growing path.
    if (U_SUCCESS(status) && length < nCapacity) return length;
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        KWOR_ERR_SET(ERR_UNICODE);
        return -1;
    }
    // length + 1 must still fit int32_t as the new capacity.
    if (length >= INT32_MAX) {
        KWOR_ERR_SET(ERR_UNICODE);
        return -1;
    }
    // For example, a 10-unit result with capacity 8 gives a buffer of 11 units: the result plus
    // its terminator.
    const int32_t grownCapacity = length + 1;
    auto* grown = static_cast<UChar*>(std::realloc(*ppBuf, static_cast<size_t>(grownCapacity) * sizeof(UChar)));
    if (grown == nullptr) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    *ppBuf = grown;
    length = ToUpper(grown, grownCapacity, szSrc, status);
    if (U_FAILURE(status) || length >= grownCapacity) {
        KWOR_ERR_SET(ERR_UNICODE);
        return -1;
    }
    return length;
}

int KWORCUnicodeUTF8StrUpper(const char* szSrc, char* szDst, int nSize) {
    using namespace platform_detail;
    // A null szDst is allowed only with nSize 0, which asks for the length alone.
    if (szSrc == nullptr || nSize < 0 || (szDst == nullptr && nSize > 0)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (*szSrc == '\0') {
        if (nSize > 0) *szDst = '\0';
        return 0;
    }
    U16Text source, upper;
    if (!Utf8ToUtf16(szSrc, source) || !UpperUtf16(source, upper)) return -1;

    // At most six bytes per unit plus the terminator; for 4 units that is 25 bytes.
    const int32_t capacity = ScratchCapacity(upper.length, kUtf8BytesPerUnit);
    HeapPtr<char> utf8 = HeapAlloc<char>(static_cast<size_t>(capacity));
    if (!utf8) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(utf8.get(), capacity, &length, upper.units.get(), upper.length, &status);
    if (U_FAILURE(status) || length >= capacity) {
        KWOR_ERR_SET(ERR_UNICODE);
        return -1;
    }
    if (nSize > 0) {
        // The length excludes the terminator: a 5-byte result needs nSize 6. With nSize 5 szDst
        // gets an empty string, yet 5 is still returned, so callers compare the result against
        // nSize.
        if (length < nSize) {
            std::memcpy(szDst, utf8.get(), static_cast<size_t>(length) + 1);
        } else {
            *szDst = '\0';
        }
    }
    return length;
}
