/*
 * Appends a file's lines to the caller's list as they are read, with their newlines kept, and
 * returns 0 on success rather than a count.
 */
#include <cstdio>

#include "platform/file_ptr.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_read_lines";

// Lines longer than this, newline included, come as several items.
constexpr int kPieceBytes = 1024;
}  // namespace

int KWORCFileReadLines(const char* szPath, KWORSZLIST** ppList) {
    if (szPath == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    platform_detail::FilePtr file = platform_detail::OpenFile(szPath, "r");
    if (!file) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        return -1;
    }
    char piece[kPieceBytes];
    // fgets keeps the newline; a piece without one is either the start of a longer line or the
    // file's last line.
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
        if (KWORCSzListAppend(ppList, piece) < 0) return -1;
    }
    return std::ferror(file.get()) != 0 ? -1 : 0;
}
