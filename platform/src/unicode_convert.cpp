#include "unicode_convert.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/errors.h"
#include "platform/unicode.h"

namespace {
constexpr char kSourceName[] = "unicode_convert";

// Generous bounds: a UTF-8 byte never yields more than one UTF-16 unit, and
// full case mapping rarely more than doubles a string.
constexpr int64_t kUnitsPerUtf8Byte = 2;
constexpr int64_t kUpperUnitsPerUnit = 2;
}  // namespace

namespace platform_detail {

int32_t ScratchCapacity(int64_t sourceUnits, int64_t factor) {
    return static_cast<int32_t>(std::min<int64_t>(sourceUnits * factor + 1, INT32_MAX));
}

bool Utf8ToUtf16(const char* szSrc, U16Text& out) {
    const int32_t capacity = ScratchCapacity(static_cast<int64_t>(std::strlen(szSrc)), kUnitsPerUtf8Byte);
    out.units = HeapAlloc<UChar>(static_cast<size_t>(capacity));
    if (!out.units) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.units.get(), capacity, &out.length, szSrc, -1, &status);
    // A result that fills the buffer lacks its terminator; the bound makes
    // that impossible for any string whose conversion can succeed.
    if (U_FAILURE(status) || out.length >= capacity) {
        KWOR_ERR_SET(ERR_UNICODE);
        return false;
    }
    return true;
}

bool UpperUtf16(const U16Text& src, U16Text& out) {
    const int32_t capacity = ScratchCapacity(src.length, kUpperUnitsPerUnit);
    out.units = HeapAlloc<UChar>(static_cast<size_t>(capacity));
    if (!out.units) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return false;
    }
    UChar* buffer = out.units.release();
    out.length = KWORCUnicodeUTF16StrUpper(src.units.get(), &buffer, capacity);
    out.units.reset(buffer);  // the call may have moved the buffer, success or not
    return out.length >= 0;
}

}  // namespace platform_detail
