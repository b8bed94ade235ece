#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/partition.h"
#include "platform/proc.h"

namespace {

constexpr char kSfdisk[] = "/sbin/sfdisk";
constexpr size_t kArgSize = 64;
constexpr int kLineSize = 256;

struct PartitionLine {
    uint64_t start;
    int64_t size;
    uint32_t id;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads the partition line "device [*] start end sectors id system...":
// the text up to the first blank is the device (empty when the line begins
// with a blank), a lone "*" behind it is the boot flag, and the id must be
// followed by a blank.
class LineWords {
public:
    explicit LineWords(std::string_view line) : rest_(line) {}

    // Passes the word at the cursor, then the blanks after it; false when
    // the line ends right after the word (no blank behind it).
    bool SkipWord(std::string_view* word = nullptr) {
        size_t end = 0;
        while (end < rest_.size() && !IsBlank(rest_[end])) ++end;
        if (word != nullptr) *word = rest_.substr(0, end);
        if (end == rest_.size()) return false;
        rest_.remove_prefix(end);
        while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
        return true;
    }

    bool AtEnd() const { return rest_.empty(); }
    bool AtBootFlag() const { return rest_.size() > 1 && rest_[0] == '*' && IsBlank(rest_[1]); }

private:
    std::string_view rest_;
};

// A word read as a number the way strtoull/strtoll read it: leading digits,
// 0 when there are none.
template <typename Int, typename Convert>
Int WordToNumber(std::string_view word, Convert convert) {
    const std::string text(word);
    return static_cast<Int>(convert(text.c_str()));
}

std::optional<PartitionLine> ParsePartitionLine(std::string_view line) {
    std::string_view start, sectors, id;
    LineWords words(line);
    if (!words.SkipWord()) return std::nullopt;  // device
    if (words.AtBootFlag() && !words.SkipWord()) return std::nullopt;
    if (words.AtEnd() || !words.SkipWord(&start)) return std::nullopt;
    if (words.AtEnd() || !words.SkipWord()) return std::nullopt;  // end sector
    if (words.AtEnd() || !words.SkipWord(&sectors)) return std::nullopt;
    if (words.AtEnd() || !words.SkipWord(&id)) return std::nullopt;
    return PartitionLine{
        WordToNumber<uint64_t>(start, [](const char* s) { return std::strtoull(s, nullptr, 10); }),
        WordToNumber<int64_t>(sectors, [](const char* s) { return std::strtoll(s, nullptr, 10); }),
        WordToNumber<uint32_t>(id, [](const char* s) { return std::strtoul(s, nullptr, 16); }),
    };
}

}  // namespace

int64_t RCPartitionConfigs(int nPart, const char* szDisk, uint64_t* pullStart, uint32_t* pulId) {
    if (nPart <= 0 || szDisk == nullptr || pullStart == nullptr || pulId == nullptr) return -1;
    std::string_view disk = szDisk;
    if (disk.starts_with("/dev/")) disk.remove_prefix(5);

    char szPartArg[kArgSize];
    char szDevice[kArgSize];
    std::snprintf(szPartArg, sizeof(szPartArg), "-N%d", nPart);
    // A cut device name would name another disk: refuse it instead.
    if (std::snprintf(szDevice, sizeof(szDevice), "/dev/%.*s", static_cast<int>(disk.size()), disk.data()) >=
        static_cast<int>(sizeof(szDevice))) {
        return -1;
    }

    FILE* output = KWORCProcPopen(kSfdisk, "r", "-l", "-uS", szPartArg, szDevice, nullptr);
    if (output == nullptr) return -1;
    char line[kLineSize] = {};
    const bool read = KWORCProcFgets(line, sizeof(line), output) != nullptr;
    KWORCProcPclose(output);
    if (!read) return -1;

    const std::optional<PartitionLine> partition = ParsePartitionLine(line);
    if (!partition) return -1;
    *pullStart = partition->start;
    *pulId = partition->id;
    return partition->size;
}
