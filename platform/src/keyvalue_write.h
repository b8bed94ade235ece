// What the key=value writers share: the line format, the keys and values a
// file can hold, and a stream writer that knows how its output ends.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/file_ptr.h"
#include "platform/atomic_file.h"

namespace platform_detail {

inline constexpr char kDefaultLineFormat[] = "%s=%s\n";

// A line format is literal text with exactly two "%s" (key, then value) and
// "%%" for a percent sign; nothing else is expanded, so a format can never
// read arguments that are not there.
bool IsLineFormat(const char* format);

// A key that, once written, reads back as itself and nothing else: not empty,
// without "=" (which would end it early) and without line breaks (which
// would start a line of the writer's choosing).
bool IsWritableKey(std::string_view key);
bool IsWritableValue(std::string_view value);

// Writes to a stream and remembers whether a write failed and whether the
// output so far ends a line.
class LineWriter {
public:
    explicit LineWriter(FILE* out) noexcept : out_(out) {}

    bool Write(std::string_view text);
    // format(key, value); the format must pass IsLineFormat.
    bool WriteLine(const char* format, std::string_view key, std::string_view value);
    // Ends an unfinished last line, so that what follows starts a line of its own.
    bool EndOpenLine() { return endsLine_ || Write("\n"); }

private:
    FILE* out_;
    bool endsLine_ = true;  // nothing written yet counts as a finished line
};

// The file a rewrite starts from.
struct OldFile {
    FilePtr stream;                                    // empty: the file does not exist
    std::optional<platform::FileOwnership> ownership;  // the old file's, to be kept
};

// Opens the file that a rewrite replaces. Only a file that does not exist
// counts as missing; any other failure (ERR_OPEN_FAILED, ERR_STAT_FAILED, and
// ERR_OPEN_FAILED for anything but a regular file) is returned as its code,
// and the caller leaves the file alone. ERR_NONE when `old` is ready.
int OpenOldFile(const char* path, OldFile& old);

}  // namespace platform_detail
