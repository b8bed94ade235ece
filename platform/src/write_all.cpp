/*
 * Writes every byte of data to fd, continuing after partial writes and after calls cut short by a
 * signal; returns false with errno set on any failure.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace platform_detail {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that takes nothing would repeat forever, so it fails as EIO.
            if (written == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace platform_detail
