// How a line of a key=value file divides into key and value. The readers
// work on views of the line, so scanning a file copies nothing.
#pragma once

#include <optional>
#include <string_view>

#include "platform/file_ptr.h"
#include "line_reader.h"
#include "platform/errors.h"
#include "str_trim.h"

namespace platform_detail {

inline bool IsCommentLine(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

struct KeyField {
    size_t begin;  // offset of the field: the "=" characters before it are skipped
    size_t end;    // offset of the "=" that ends it, or the line's length
    std::string_view text;
    bool HasSeparator(std::string_view line) const { return end < line.size(); }
};

// The text before the first "=" that follows a non-empty field; the whole
// line when it has no "=". None for a line made only of "=" (or empty).
inline std::optional<KeyField> FindKeyField(std::string_view line) {
    const size_t begin = line.find_first_not_of('=');
    if (begin == std::string_view::npos) return std::nullopt;
    size_t end = line.find('=', begin);
    if (end == std::string_view::npos) end = line.size();
    return KeyField{begin, end, line.substr(begin, end - begin)};
}

// The untrimmed value part: after the "=" that ends the key field, the first
// run of text that is not a newline. None when the line has no "=" or
// nothing but newlines follows it.
inline std::optional<std::string_view> FindValuePart(std::string_view line, const KeyField& key) {
    if (!key.HasSeparator(line)) return std::nullopt;
    std::string_view rest = line.substr(key.end + 1);
    const size_t first = rest.find_first_not_of('\n');
    if (first == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(first);
    return rest.substr(0, rest.find('\n'));
}

// The key field of a line that is not a comment, trimmed; none for comments
// and lines without key field.
inline std::optional<std::string_view> LineKey(std::string_view line) {
    if (IsCommentLine(line)) return std::nullopt;
    const std::optional<KeyField> field = FindKeyField(line);
    if (!field) return std::nullopt;
    return TrimmedField(field->text);
}

enum class LineStep { kNext, kStop, kFail };
enum class ScanEnd { kEndOfFile, kStopped, kFailed, kOpenFailed, kReadError };

// Opens `path` and calls onLine(reader) for every line that is not a comment
// until it answers kStop or kFail or the file ends.
template <typename OnLine>
ScanEnd ScanDataLines(const char* path, OnLine onLine) {
    const FilePtr file = OpenFile(path, "r");
    if (!file) return ScanEnd::kOpenFailed;
    LineReader reader(file.get());
    while (reader.Next()) {
        if (IsCommentLine(reader.Text())) continue;
        switch (onLine(reader)) {
            case LineStep::kNext: break;
            case LineStep::kStop: return ScanEnd::kStopped;
            case LineStep::kFail: return ScanEnd::kFailed;
        }
    }
    return reader.Failed() ? ScanEnd::kReadError : ScanEnd::kEndOfFile;
}

// The code a scan that could not read the file records: ERR_OPEN_FAILED or
// ERR_READ_FAILED (a file not read to its end has not shown what it lacks);
// ERR_NONE otherwise.
inline int ScanErrorCode(ScanEnd end) {
    return end == ScanEnd::kOpenFailed ? ERR_OPEN_FAILED : end == ScanEnd::kReadError ? ERR_READ_FAILED : ERR_NONE;
}

}  // namespace platform_detail
