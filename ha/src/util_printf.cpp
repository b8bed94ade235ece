/*
 * Formatting helpers: HASnprintf into a caller's buffer, and HAStringPrintf into a std::string
 * through a 4096-byte buffer.
 */
#include <cstdarg>
#include <cstdio>

#include "ha/util.h"

int HASnprintf(char* buf, unsigned size, const char* format, ...) {
    if (buf == nullptr || size == 0 || format == nullptr) return -1;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buf, size, format, args);
    va_end(args);
    // An output that did not fit gives -1 even though buf holds its cut text, so callers can treat
    // any negative result as failure.
    return written >= 0 && static_cast<unsigned>(written) < size ? written : -1;
}

std::string& HAStringPrintf(std::string& out, const char* format, ...) {
    char text[4096] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Output longer than 4095 characters is cut to fit text before it is assigned.
    out = text;
    return out;
}
