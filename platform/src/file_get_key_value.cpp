/*
 * Finds a key in a key-value file, copies its trimmed value into the caller's buffer and returns
 * the value's size with its terminator. A null buffer with size 0 asks only for that size.
 */
#include <climits>
#include <cstring>
#include <string_view>

#include "keyvalue_line.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_get_key_value";

using namespace platform_detail;
}  // namespace

int KWORCFileGetKeyValue(const char* szPath, const char* szKey, char* szValue, int nSize, int nFlags) {
    if (szPath == nullptr || szKey == nullptr || nFlags < 0 || nSize < 0 || (szValue == nullptr && nSize != 0)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const std::string_view key(szKey);
    // With KWOR_FILE_LAST_MATCH the scan goes on, so a later line of the key overwrites the
    // result; otherwise the first one wins.
    const LineStep afterMatch = (nFlags & KWOR_FILE_LAST_MATCH) != 0 ? LineStep::kNext : LineStep::kStop;
    size_t result = 0;
    const ScanEnd end = ScanDataLines(szPath, [&](const LineReader& reader) {
        const std::string_view line = reader.Text();
        const std::optional<KeyField> field = FindKeyField(line);
        if (!field || TrimmedField(field->text) != key) return LineStep::kNext;
        // A matching line with no value part leaves any earlier result as it was.
        if (const std::optional<std::string_view> part = FindValuePart(line, *field)) {
            const std::string_view value = TrimmedField(*part);
            // Example: the value "abc" gives 4, and it is copied only when nSize is at least 4.
            result = value.size() + 1;
            if (szValue != nullptr && result <= static_cast<size_t>(nSize)) {
                std::memcpy(szValue, value.data(), value.size());
                szValue[value.size()] = '\0';
            }
        }
        return afterMatch;
    });
    if (const int code = ScanErrorCode(end); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    // A value larger than the buffer, or larger than an int can report, fails here after the whole
    // scan.
    if (result > INT_MAX || (szValue != nullptr && result > static_cast<size_t>(nSize))) {
        KWOR_ERR_SET(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    if (result == 0) {
        KWOR_ERR_SET(ERR_KEY_NOT_FOUND);
        return 0;
    }
    return static_cast<int>(result);
}
