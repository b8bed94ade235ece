// UTF-16 scratch strings shared by the Unicode helpers.
#pragma once

#include <unicode/utypes.h>

#include "platform/heap_ptr.h"

namespace platform_detail {

struct U16Text {
    HeapPtr<UChar> units;  // zero-terminated
    int32_t length = 0;
};

// Converts zero-terminated UTF-8 into a fresh buffer. Records ERR_UNICODE
// (ill-formed input) or ERR_OUT_OF_MEMORY and returns false on failure.
bool Utf8ToUtf16(const char* szSrc, U16Text& out);

// Root-locale upper case of `src` into a fresh buffer; false on failure
// (the error is recorded).
bool UpperUtf16(const U16Text& src, U16Text& out);

// Units for a scratch buffer of `factor` units per source unit plus the
// terminator, capped at what ICU's 32-bit capacities can express.
int32_t ScratchCapacity(int64_t sourceUnits, int64_t factor);

}  // namespace platform_detail
