/*
 * Reads and parses the checksum list. ListReader cuts either a descriptor (refilled 4096 bytes at
 * a time with read(2)) or text in memory into lines of at most kLineMax bytes. SplitFields splits
 * a line into blank-separated fields under per-field length rules, and ParseNumber reads the
 * numeric fields. Data lines, "#" trailers and the checksum program's output lines all go through
 * these two. The file also holds the path join and the per-type fixed samples used by both the
 * verifier and the sampler.
 */
#include "cksum_list_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/cksum.h"
#include "platform/errors.h"

namespace platform_detail::cksum {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool EndsField(char c) {
    return IsBlank(c) || c == '\n' || c == '\0';
}

struct FieldRule {
    size_t max;
    bool cutLonger;  // a longer run ends at max and its rest begins the next field; else malformed
};

// A short field is cut at kFieldMax: "1234567890123456789" gives the field "123456789012345", and
// "6789" becomes the next field.
constexpr FieldRule kShort = {kFieldMax, true};
// A PATH longer than kPathMax makes the whole line malformed instead.
constexpr FieldRule kPath = {kPathMax, false};
constexpr FieldRule kDataFields[] = {kShort, kShort, kPath, kShort, kShort};
constexpr FieldRule kTrailerFields[] = {kShort, kShort, kShort, kShort};
constexpr FieldRule kOutputFields[] = {kShort, kShort};

// Splits the first rules.size() fields of `line` into `fields`.
bool SplitFields(std::string_view line, std::span<const FieldRule> rules, std::string_view* fields) {
    size_t at = 0;
    for (size_t i = 0; i < rules.size(); ++i) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        size_t end = at;
        while (end < line.size() && !EndsField(line[end])) ++end;
        // An empty field fails the split; this happens when the line runs out, or a newline or NUL
        // comes where a field should start. Text after the last field is ignored.
        if (end == at) return false;
        if (end - at > rules[i].max) {
            if (!rules[i].cutLonger) return false;
            end = at + rules[i].max;
        }
        fields[i] = line.substr(at, end - at);
        at = end;
    }
    return true;
}

// A number as strtol reads it (digits after an optional sign; what follows
// is ignored), refused when it does not fit 32 bits.
bool ParseNumber(std::string_view field, int32_t* value) {
    // The zeroed buffer keeps room for a terminating NUL, so strtoll stops at the field's end. A
    // field with no digits, such as "abc", reads as 0.
    char text[kFieldMax + 1] = {};
    if (field.size() > kFieldMax) return false;
    std::memcpy(text, field.data(), field.size());
    const long long number = std::strtoll(text, nullptr, 10);
    if (number < INT32_MIN || number > INT32_MAX) return false;
    *value = static_cast<int32_t>(number);
    return true;
}

bool HasParentComponent(std::string_view path) {
    while (!path.empty()) {
        const size_t slash = path.find('/');
        // Whole components are compared, so "..", "a/.." and "a/../b" are refused while "..a" is
        // not. substr with npos takes the whole rest.
        if (path.substr(0, slash) == "..") return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// The offset and sum that FixedSampleOf hands back for these types instead of reading a sample.
constexpr FixedSample kBlockDevice = {117, 2552};
constexpr FixedSample kCharDevice = {130, 1814};
constexpr FixedSample kFifo = {51, 1824};
constexpr FixedSample kEmpty = {0, 2767};

}  // namespace

std::string_view ListLine::Text() const {
    // A NUL byte inside the line cuts the text there, so the fields never see what follows it.
    const auto* zero = static_cast<const char*>(std::memchr(bytes, '\0', length));
    return {bytes, zero != nullptr ? static_cast<size_t>(zero - bytes) : length};
}

bool ListReader::Fill() {
    // Once ended or failed, the reader never reads again, and a failure stays recorded.
    if (ended_ || failed_) return false;
    // fd_ stays -1 only for a reader built from text in memory.
    if (fd_ < 0) {
        ended_ = true;  // the whole text is one fill
        return !text_.empty();
    }
    for (;;) {
        const ssize_t n = read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed_ = true;
        // End of file and a failed read both end the input; only the failure sets failed_.
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        text_ = std::string_view(buf_, static_cast<size_t>(n));
        return true;
    }
}

LineRead ListReader::Next(ListLine* line) {
    line->length = 0;
    line->lastInFile = false;
    // A line longer than kLineMax stops at kLineMax bytes, and its rest comes back from the next
    // call.
    while (line->length < kLineMax) {
        // Input ran out before a newline. After a final newline, this gives an empty line, which
        // is reported as kEnd.
        if (text_.empty() && !Fill()) {
            line->lastInFile = true;
            break;
        }
        const size_t room = kLineMax - line->length;
        // The search is limited to the room left, so a newline beyond kLineMax is left for the
        // next call.
        const size_t newline = text_.substr(0, room).find('\n');
        const size_t take = newline != std::string_view::npos ? newline + 1 : std::min(room, text_.size());
        std::memcpy(line->bytes + line->length, text_.data(), take);
        line->length += take;
        text_.remove_prefix(take);
        if (newline != std::string_view::npos) break;
    }
    // bytes holds kLineMax + 1 characters, so the NUL fits even after a full-length line.
    line->bytes[line->length] = '\0';
    // failed_ is checked after copying, so a line that was partly read before a failing read is
    // still kError.
    if (failed_) return LineRead::kError;
    return line->length == 0 ? LineRead::kEnd : LineRead::kLine;
}

bool ParseDataLine(std::string_view line, DataLine* out) {
    std::string_view fields[std::size(kDataFields)];
    if (!SplitFields(line, kDataFields, fields) || HasParentComponent(fields[2])) return false;
    // The views point into the storage of `line`, so they must not outlive it.
    out->crc = fields[0];
    out->sizeText = fields[1];
    out->path = fields[2];
    // Only SIZE, OFFSET and SAMPLE are read as numbers; CRC and the text of SIZE are kept for a
    // text comparison.
    return ParseNumber(fields[1], &out->size) && ParseNumber(fields[3], &out->offset) &&
           ParseNumber(fields[4], &out->sample);
}

bool ParseTrailer(std::string_view line, Totals* out) {
    if (!line.starts_with('#')) return false;
    std::string_view fields[std::size(kTrailerFields)];
    int32_t totals[3] = {};
    // Leading blanks are skipped, so the tag may follow "#" directly or after blanks.
    if (!SplitFields(line.substr(1), kTrailerFields, fields) || fields[0] != kCksumTrailerTag) return false;
    for (int i = 0; i < 3; ++i) {
        if (!ParseNumber(fields[i + 1], &totals[i])) return false;
    }
    *out = {static_cast<uint32_t>(totals[0]), static_cast<uint32_t>(totals[1]), static_cast<uint32_t>(totals[2])};
    return true;
}

bool SplitOutputLine(std::string_view line, std::string_view* crc, std::string_view* size) {
    std::string_view fields[std::size(kOutputFields)];
    if (!SplitFields(line, kOutputFields, fields)) return false;
    *crc = fields[0];
    *size = fields[1];
    return true;
}

int MatchOutput(int output, const char* szCrc, const char* szSize) {
    ListLine line;
    ListReader reader(output);
    const LineRead read = reader.Next(&line);
    if (read == LineRead::kError) return ERR_READ_FAILED;
    std::string_view crc, size;
    if (read == LineRead::kEnd || !SplitOutputLine(line.Text(), &crc, &size)) return ERR_CKSUM_MISMATCH;
    // The comparison is by text, so "012" does not match "12".
    return crc == szCrc && size == szSize ? 0 : ERR_CKSUM_MISMATCH;
}

bool JoinPath(std::string_view dir, std::string_view name, std::string* out) {
    // For example, a directory of 200 characters and a name of 55 give 256, which is over 255 and
    // refused.
    if (dir.size() + 1 + name.size() > kPathMax) return false;
    out->assign(dir);
    out->push_back('/');
    out->append(name);
    return true;
}

const FixedSample* FixedSampleOf(const struct stat& st) {
    if (S_ISBLK(st.st_mode)) return &kBlockDevice;
    if (S_ISCHR(st.st_mode)) return &kCharDevice;
    if (S_ISFIFO(st.st_mode)) return &kFifo;
    // Links and non-empty files have no fixed sample, so the caller must read one.
    if (!S_ISLNK(st.st_mode) && st.st_size == 0) return &kEmpty;
    return nullptr;
}

}  // namespace platform_detail::cksum
