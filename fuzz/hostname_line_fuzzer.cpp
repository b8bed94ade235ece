// The first line of a host-name file, as the original host name is read
// from it.
//
// Besides memory safety it checks that a name is the start of the file's
// first line, never longer than 63 bytes, never empty and never with its
// line feed, and that only an empty first line (or none) gives no name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "ha/util.h"

namespace {
using zelm::fuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    FILE* in = fmemopen(content.data(), content.size() > 0 ? content.size() : 1, "r");
    Check(in != nullptr, "fmemopen");
    char out[kHAHostnameSize];
    std::memset(out, 'x', sizeof out);
    const bool named = content.size() > 0 && ha::ReadHostnameLine(in, out);
    std::fclose(in);

    // What the first line holds as a string: up to 63 bytes, its first NUL, its line feed.
    std::string_view first(content.data(), std::min<size_t>(content.size(), kHAHostnameSize - 1));
    first = first.substr(0, first.find('\n'));
    first = first.substr(0, first.find('\0'));
    std::string_view expected = first;
    if (expected.ends_with('\r')) expected.remove_suffix(1);
    Check(named == !expected.empty(), "only an empty first line gives no name");
    if (!named) return 0;
    Check(std::memchr(out, '\0', sizeof out) != nullptr, "terminated");
    const std::string_view name(out);
    Check(!name.empty() && name.size() < kHAHostnameSize, "a name of 1 to 63 bytes");
    Check(name.find('\n') == std::string_view::npos, "no line feed");
    Check(name == expected, "the first line without its line end");
    return 0;
}
