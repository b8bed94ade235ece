#include <cctype>
#include <cstring>
#include <string_view>

#include "keyvalue_line.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "str_trim.h"

namespace {
constexpr char kSourceName[] = "file_enum_section";

using namespace platform_detail;

// Section lines are copied into a buffer of this size; a longer one is refused.
constexpr size_t kSectionLineBytes = 1024;

// The text between the first "[" and the last "]" of a trimmed section line.
std::string_view SectionName(std::string_view line) {
    const std::string_view trimmed = TrimmedField(line);
    const size_t open = trimmed.find('[');
    const size_t close = trimmed.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return {};
    return trimmed.substr(open + 1, close - open - 1);
}
}  // namespace

int KWORIFileIsSectionLine(const char* szLine, size_t nLength) {
    if (szLine == nullptr || nLength == 0 || szLine[0] != '[') return 0;
    for (size_t i = nLength - 1; i > 0; --i) {
        if (szLine[i] == ']') return 1;
        if (std::isspace(static_cast<unsigned char>(szLine[i])) == 0) return 0;
    }
    return 0;
}

int KWORCFileEnumSection(const char* szPath, KWORSZLIST** ppList) {
    if (szPath == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // Comment lines never begin with "[", so the scan's skipping them changes nothing.
    const ScanEnd end = ScanDataLines(szPath, [&](const LineReader& reader) {
        const std::string_view line = reader.Text();
        if (KWORIFileIsSectionLine(line.data(), line.size()) == 0) return LineStep::kNext;
        if (line.size() >= kSectionLineBytes) return LineStep::kFail;
        char name[kSectionLineBytes];
        const std::string_view section = SectionName(line);
        std::memcpy(name, section.data(), section.size());
        name[section.size()] = '\0';
        return KWORCSzListAppend(ppList, name) < 0 ? LineStep::kFail : LineStep::kNext;
    });
    if (const int code = ScanErrorCode(end); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    if (end == ScanEnd::kFailed) return -1;
    return (*ppList)->nItem;
}
