// Key=value configuration files: reading, setting and checking one key;
// whole files read into and rewritten from string hashes; line lists,
// section lists, directory listings and the line-pattern test.
//
// A line "key=value" holds a key and its value, both trimmed of blanks and
// of one pair of enclosing double quotes; a line whose first byte is "#" or
// ";" is a comment. Every rewrite replaces the file in one step (see
// platform/atomic_file.h): readers never see a half-written file.
#pragma once

#include <cstddef>

#include "platform/szhash.h"
#include "platform/szlist.h"

enum : int {
    KWOR_FILE_LAST_MATCH = 0x1,  // KWORCFileGetKeyValue: the last line of the key that has a value wins
    KWOR_MATCH_BEGIN = 0x2,      // KWORCFileLineMatch: the line begins with the pattern
    KWOR_MATCH_END = 0x4,        // ... ends with it (before its newline)
    KWOR_ENUM_DIR = 0x40,        // KWORCFileEnumDir: list directories
    KWOR_ENUM_FILE = 0x80,       // ... list regular files
    KWOR_MATCH_UPPER = 0x400,    // KWORCFileLineMatch: compare the upper-cased forms
};

// Line formats take two strings, key then value: literal text, exactly two
// "%s" and "%%" for a percent sign. NULL means "%s=%s\n".

// Reads szKey's value into szValue (nSize bytes). The value's length + 1;
// 0 with ERR_KEY_NOT_FOUND when the key has no value; -1 on error
// (ERR_BUFFER_TOO_SMALL when it does not fit; ERR_OPEN_FAILED with errno
// as the open left it; ERR_READ_FAILED). A NULL buffer of size 0 only
// measures.
int KWORCFileGetKeyValue(const char* szPath, const char* szKey, char* szValue, int nSize, int nFlags);

// Sets szKey to szValue: its first line is rewritten, later ones dropped, or
// a line is appended; a missing file is created. 1, or -1.
int KWORCFileSetKeyValue(const char* szPath, const char* szKey, const char* szValue, const char* szFormat);

namespace platform {

// KWORCFileSetKeyValue for a file in a directory others can write (see
// platform/shared_path.h): the old file is read, and keeps its owner and
// mode, only when it is a file of ours; anything else standing there is
// replaced by a new file that starts empty, owned by the effective user with
// mode 0644. Nothing of a planted file (content, mode, owner) is copied and
// nothing is written through it. 1, or -1.
int SetSharedKeyValue(const char* szPath, const char* szKey, const char* szValue, const char* szFormat);

}  // namespace platform

// 1 when szKey's value equals szExpected ignoring ASCII case, nAbsent when
// the key has no value, 0 when it differs or on error.
int KWORCFileCheckKeyValue(const char* szPath, const char* szKey, const char* szExpected, int nAbsent);

// Appends the names of the file's "[section]" lines to *ppList. The list's
// item count, or -1.
int KWORCFileEnumSection(const char* szPath, KWORSZLIST** ppList);

// 1 when szPath names a regular file (links followed), else 0.
int KWORCFileExist(const char* szPath);

// Creates an empty file unless a regular file is there. 0, or -1.
int KWORCFileTouch(const char* szPath);

// 1 when the line is not a comment and its trimmed key field equals szKey.
// Cuts szLine at the "=" that ends the key field: pass a copy.
int KWORCFileLineKeyMatch(char* szLine, const char* szKey);

// 1 when the nLength bytes at szLine form a "[...]" section line.
int KWORIFileIsSectionLine(const char* szLine, size_t nLength);

// Reads the file's pairs (the first line of each key of pWanted, or every
// line when pWanted is NULL or empty) into *ppHash, splitting each line at
// the first of szSeparators after its key. The hash's entry count, or -1.
int KWORCFileGetKeys(const char* szPath, const KWORSZLIST* pWanted, KWORSZHASH** ppHash, const char* szSeparators);

// Reads every "key=value" line into *ppHash. The hash's entry count, or -1.
int KWORCFileGetPair(const char* szPath, KWORSZHASH** ppHash);

// Rewrites the file: the first line of each key of pSet gets its new value,
// the first line of each key of pRemove is dropped, and the keys of pSet
// without a line are appended in slot order. Both hashes lose the keys that
// were handled. The number of lines replaced or dropped plus lines
// appended, or -1.
int KWORCFileSetKeys(const char* szPath, KWORSZHASH* pSet, KWORSZHASH* pRemove, const char* szFormat);

// Appends the file's lines to *ppList, newlines kept, lines of 1024 bytes or
// more in pieces of 1023. 0 at the end of the file, -1 on error.
int KWORCFileReadLines(const char* szPath, KWORSZLIST** ppList);

// 1 when the line (not a comment) holds szPattern, where the KWOR_MATCH_
// flags say; else 0.
int KWORCFileLineMatch(const char* szLine, const char* szPattern, int nFlags);

// Appends to *ppList the names of the entries of szDir of the kinds chosen by
// KWOR_ENUM_DIR and KWOR_ENUM_FILE (both when neither is given) whose names
// match szPattern (any name when NULL). The list's item count, or -1.
int KWORCFileEnumDir(const char* szDir, const char* szPattern, KWORSZLIST** ppList, int nFlags);
