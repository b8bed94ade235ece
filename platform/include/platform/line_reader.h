// Reads a stream line by line, whatever the lines' length, into one buffer
// reused for every line.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform_detail {

class LineReader {
public:
    explicit LineReader(FILE* file) noexcept : file_(file) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() { std::free(buf_); }

    // Reads the next line, newline included. False at the end of the file
    // and on a read error; Failed() tells them apart.
    bool Next() noexcept {
        errno = 0;
        length_ = getline(&buf_, &capacity_, file_);
        if (length_ >= 0) return true;
        // getline gives -1 without setting either flag when it runs out of memory.
        failed_ = std::ferror(file_) != 0 || std::feof(file_) == 0;
        length_ = 0;
        return false;
    }

    bool Failed() const noexcept { return failed_; }

    // The line as read, every byte of it.
    std::string_view Raw() const noexcept { return {buf_, static_cast<size_t>(length_)}; }

    // The line as the string functions see it: up to its first zero byte.
    std::string_view Text() const noexcept {
        const auto* zero = static_cast<const char*>(std::memchr(buf_, '\0', static_cast<size_t>(length_)));
        return {buf_, zero != nullptr ? static_cast<size_t>(zero - buf_) : static_cast<size_t>(length_)};
    }

    // The line as a modifiable zero-terminated string.
    char* Data() noexcept { return buf_; }

private:
    FILE* file_;
    char* buf_ = nullptr;
    size_t capacity_ = 0;
    ssize_t length_ = 0;
    bool failed_ = false;
};

}  // namespace platform_detail
