// The line and field rules of the update checksum list, shared by the
// verifier and the match of the checksum program's output.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform_detail::cksum {

inline constexpr size_t kLineMax = 511;  // characters of one line, its newline included
inline constexpr size_t kFieldMax = 15;
inline constexpr size_t kPathMax = 255;  // of PATH, and of the directory, a slash and PATH together

// One line as the list is read: at most kLineMax characters; a longer line
// is read as several.
struct ListLine {
    char bytes[kLineMax + 1] = {};
    size_t length = 0;
    bool lastInFile = false;  // the file ended inside it: no newline

    // The line as far as its first NUL byte, where every field ends.
    std::string_view Text() const;
};

enum class LineRead { kLine, kEnd, kError };

// Reads a list line by line from a descriptor (with read(2), so that every
// read is the kernel's answer), or from text in memory.
class ListReader {
public:
    explicit ListReader(int fd) : fd_(fd) {}
    explicit ListReader(std::string_view text) : text_(text) {}
    ListReader(const ListReader&) = delete;
    ListReader& operator=(const ListReader&) = delete;

    // kError whenever a read fails, also after part of a line: a failed
    // read is never taken for the list's end.
    LineRead Next(ListLine* line);

private:
    bool Fill();

    int fd_ = -1;
    std::string_view text_;
    char buf_[4096] = {};
    bool failed_ = false;
    bool ended_ = false;
};

// One data line: CRC SIZE PATH OFFSET SAMPLE.
struct DataLine {
    std::string_view crc;
    std::string_view sizeText;
    std::string_view path;
    int32_t size = 0;
    int32_t offset = 0;
    int32_t sample = 0;
};

// False for a malformed line: a missing field, a PATH longer than
// kPathMax or holding a ".." component, a number outside 32 bits.
bool ParseDataLine(std::string_view line, DataLine* out);

// The running totals of a list, and those a trailer states. They wrap.
struct Totals {
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t sample = 0;
    bool operator==(const Totals&) const = default;
};

// A line that starts with "#": true when it is a trailer (its tag and
// three totals), with the totals in *out.
bool ParseTrailer(std::string_view line, Totals* out);

// The first two fields of a checksum program's output line.
bool SplitOutputLine(std::string_view line, std::string_view* crc, std::string_view* size);

// Matches the first line read from `output` (a descriptor) against the
// list's CRC and SIZE texts: 0, ERR_CKSUM_MISMATCH, or ERR_READ_FAILED.
int MatchOutput(int output, const char* szCrc, const char* szSize);

// "%s/%s" when it fits kPathMax characters.
bool JoinPath(std::string_view dir, std::string_view name, std::string* out);

// Files whose sample is fixed by their type: devices, FIFOs and anything
// empty that is not a link.
struct FixedSample {
    int offset;
    int sum;
};
const FixedSample* FixedSampleOf(const struct stat& st);

// What a 32-bit lstat can describe.
inline bool FitsSample(const struct stat& st) {
    return st.st_size >= 0 && st.st_size <= INT32_MAX;
}

}  // namespace platform_detail::cksum
