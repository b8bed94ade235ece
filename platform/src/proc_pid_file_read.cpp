#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>

#include "platform/proc.h"

namespace {
// Room for leading blanks and any number a pid file may hold.
constexpr size_t kPidTextMax = 64;
}

int KWORCProcPidFileRead(const char* szPath) {
    if (szPath == nullptr) return -1;
    FILE* file = std::fopen(szPath, "re");
    if (file == nullptr) return -1;
    char text[kPidTextMax];
    const size_t length = std::fread(text, 1, sizeof(text), file);
    std::fclose(file);

    const char* begin = text;
    const char* const end = text + length;
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    if (begin != end && *begin == '+') ++begin;
    unsigned long pid = 0;
    const auto [stop, ec] = std::from_chars(begin, end, pid);
    // Anything but a number that fits a pid reads as no pid at all.
    if (ec != std::errc{} || stop == begin || pid > INT_MAX) return 0;
    return static_cast<int>(pid);
}
