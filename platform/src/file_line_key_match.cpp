#include <cstring>
#include <string_view>

#include "keyvalue_line.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_line_key_match";

using namespace platform_detail;
}  // namespace

int KWORCFileLineKeyMatch(char* szLine, const char* szKey) {
    if (szLine == nullptr || szKey == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return 0;
    }
    const std::string_view line(szLine);
    if (IsCommentLine(line)) return 0;
    const std::optional<KeyField> field = FindKeyField(line);
    if (!field) return 0;
    // The line is cut where splitting it at "=" would cut it: the skipped
    // leading "=" characters and the one that ends the key field.
    std::memset(szLine, '\0', field->begin);
    if (field->HasSeparator(line)) szLine[field->end] = '\0';
    return TrimmedField(field->text) == szKey ? 1 : 0;
}
