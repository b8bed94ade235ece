// Case-insensitive comparison and upper-casing of UTF-8 text with the
// language-independent rules of the root locale.
#pragma once

#include <unicode/ucol.h>
#include <unicode/utypes.h>

// -1, 0 or 1 as a sorts before, equal to or after b ignoring case
// (root collation order of the upper-cased strings); -2 on error.
int KWORCUnicodeUTF8StrCaseCmp(const char* a, const char* b);

// The process-wide root-locale collator, opened on first use and never
// closed; NULL with ERR_OPEN_FAILED when it cannot be opened (the next call
// tries again). Safe to call from several threads.
UCollator* KWORIUnicodeOpenCollator();

// Upper-cases the zero-terminated szSrc into the malloc'd buffer *ppBuf of
// nCapacity units, reallocating it (and storing the new pointer) when the
// result and its terminating zero do not fit. Length in units, or -1.
int KWORCUnicodeUTF16StrUpper(const UChar* szSrc, UChar** ppBuf, int nCapacity);

// Upper-cases UTF-8 szSrc. Returns the result's length in bytes, or -1; with
// nSize > 0 the result is copied to szDst when shorter than nSize, else szDst
// becomes empty. nSize 0 (szDst may be NULL) only measures.
int KWORCUnicodeUTF8StrUpper(const char* szSrc, char* szDst, int nSize);
