// Volume, disk and partition numbers in paths, read as atoi and scanf's %d
// read them (leading blanks, a sign, the leading digits) but never wrapped:
// a number past int's range is reported, not folded into another volume's.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform_detail {

struct PathNumber {
    enum class Read { kNumber, kNoDigits, kOutOfRange };
    Read read;
    int value;        // kNumber only
    const char* end;  // after the number (kNumber), else where reading began
};

inline PathNumber ReadPathNumber(const char* text) {
    char* end = nullptr;
    const int savedErrno = errno;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    const bool overflow = errno == ERANGE;
    errno = savedErrno;
    if (end == text) return {PathNumber::Read::kNoDigits, 0, text};
    if (overflow || value < INT_MIN || value > INT_MAX) return {PathNumber::Read::kOutOfRange, 0, text};
    return {PathNumber::Read::kNumber, static_cast<int>(value), end};
}

}  // namespace platform_detail
