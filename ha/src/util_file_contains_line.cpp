#include <cstring>

#include "ha/util.h"
#include "platform/file_ptr.h"
#include "platform/strutil.h"

int HAFileContainsLine(const char* szPath, const char* line) {
    if (szPath == nullptr || line == nullptr) return 0;
    platform_detail::FilePtr file = platform_detail::OpenFile(szPath, "r");
    if (!file) return 0;
    // A line longer than the buffer comes in pieces, each compared on its own.
    char piece[1024];
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
        char trimmed[1024] = {};
        if (KWORCStrTrim(piece, trimmed, nullptr) <= 0) continue;
        if (std::strcmp(trimmed, line) == 0) return 1;
    }
    return 0;
}
