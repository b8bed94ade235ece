/*
 * Reads a short serial value from a file and copies it into a caller's fixed buffer.
 * ReadSerialFile fills a std::string, and CopySerial then either fits it whole with its terminator
 * or clears the buffer.
 */
#include "serial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace {
// The sources hold short values; anything past this is not part of the serial.
constexpr size_t kSerialReadBytes = 35;
}  // namespace

namespace platform_detail {

SerialRead ReadSerialFile(const char* path, std::string& value) {
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return SerialRead::kOpenFailed;
    char buffer[kSerialReadBytes + 1] = {};
    size_t length = 0;
    // Reads until 35 bytes or end of file and retries on EINTR; the zeroed extra byte keeps the
    // buffer terminated.
    while (length < kSerialReadBytes) {
        const ssize_t got = read(fd.get(), buffer + length, kSerialReadBytes - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SerialRead::kReadFailed;
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    value.assign(buffer, std::strlen(buffer));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return SerialRead::kOk;
}

bool CopySerial(std::string_view value, char* szSerial, int cbSize) {
    // The terminator needs a byte: with cbSize 8, seven characters fit and eight are refused.
    if (value.size() >= static_cast<size_t>(cbSize)) {
        std::memset(szSerial, 0, static_cast<size_t>(cbSize));
        return false;
    }
    std::memcpy(szSerial, value.data(), value.size());
    szSerial[value.size()] = '\0';
    return true;
}

}  // namespace platform_detail
