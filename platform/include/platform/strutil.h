// Trimming and splitting helpers shared by the configuration-file readers.
#pragma once

#include "platform/szlist.h"

// Trims tab, line feed, carriage return and space from both ends, then drops
// one pair of enclosing double quotes. szDst NULL or equal to szSrc trims in
// place; another szDst receives the copy. Length of the result, or -1.
int KWORCStrTrimSpace(char* szSrc, char* szDst);

// Trims the characters of szSet (" \t\n\r" when NULL) from both ends; no
// quotes are removed. Same destination rules and result as KWORCStrTrimSpace.
int KWORCStrTrim(char* szSrc, char* szDst, const char* szSet);

// strsep() that skips empty tokens: the next non-empty token at *pszCursor,
// or NULL when none is left.
char* KWORIStrSepNonEmpty(char** pszCursor, const char* szDelim);

// Appends the tokens of sz split at any of szDelim to *ppList: without empty
// tokens (KWORCStrTok) or with them (KWORCStrSep). Number of tokens appended, or -1.
int KWORCStrTok(const char* sz, const char* szDelim, KWORSZLIST** ppList);
int KWORCStrSep(const char* sz, const char* szDelim, KWORSZLIST** ppList);

// Appends the trimmed key and value of "key=value" to *ppList. 0, or -1.
int KWORCStrSepPair(const char* sz, KWORSZLIST** ppList);
