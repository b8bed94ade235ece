// The Tabulor package version split at "." and its first number: read as
// strtol reads a decimal, a number that does not fit refused, and no token
// when the text holds only dots.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_sandbox.h"
#include "precheck/precheck_text.h"

using updater_detail::TabulorMajor;
using updater_detail::TabulorParse;
using zelm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string version(reinterpret_cast<const char*>(data), size);
    int32_t major = -7;
    const TabulorParse parse = TabulorMajor(version.c_str(), &major);

    const std::string text = version.c_str();  // as read from the file: up to the first NUL
    const size_t start = text.find_first_not_of('.');
    if (start == std::string::npos) {
        Check(parse == TabulorParse::kNoToken && major == -7, "only dots: no token");
        return 0;
    }
    const std::string token = text.substr(start, text.find('.', start) - start);
    errno = 0;
    const long long expected = std::strtoll(token.c_str(), nullptr, 10);
    const bool fits = errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX;
    if (fits) {
        Check(parse == TabulorParse::kDone && major == expected, "the first token's number");
    } else {
        Check(parse == TabulorParse::kOutOfRange && major == -7, "a number that does not fit is refused");
    }
    return 0;
}
