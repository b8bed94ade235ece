/*
 * Reads and sets the room unprivileged writers have on a mounted volume. SetFreeKB deletes earlier
 * fillers, then runs up to 16 rounds that measure the room and grow one filler with fallocate or
 * shrink it with ftruncate by the difference, until the room equals the target.
 */
#include "sim/appliance/free_room.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sim {

bool FreeKB(const std::string& mountPoint, uint64_t* freeKB) {
    struct statvfs st {};
    // Counts f_bavail, the blocks left to unprivileged writers, times f_frsize: 1000 blocks of
    // 4096 bytes give 4000 KB.
    if (statvfs(mountPoint.c_str(), &st) != 0) return false;
    *freeKB = static_cast<uint64_t>(st.f_bavail) * st.f_frsize / 1024;
    return true;
}

std::string SetFreeKB(const std::string& mountPoint, uint64_t freeKB) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint, ignored)) {
        // Every entry whose name starts with the filler name is removed; an unreadable directory
        // yields no entries, and errors are ignored.
        if (entry.path().filename().string().starts_with(kFillerName)) std::filesystem::remove(entry.path(), ignored);
    }
    // One filler grown or shrunk by what is still off: the file system's own
    // bookkeeping for the allocation is taken into account by the next round.
    const std::string filler = mountPoint + "/" + kFillerName;
    for (int round = 0; round < 16; ++round) {
        uint64_t now = 0;
        struct statvfs st {};
        if (!FreeKB(mountPoint, &now) || statvfs(mountPoint.c_str(), &st) != 0) {
            return "cannot statvfs " + mountPoint + ": " + std::strerror(errno);
        }
        const uint64_t blockKB = st.f_frsize / 1024 > 0 ? st.f_frsize / 1024 : 1;
        // Example: 4096-byte fragments give 4 KB blocks, so 1001 KB asked becomes 1000 KB.
        const uint64_t wanted = freeKB / blockKB * blockKB;
        if (now == wanted) return "";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return "cannot create " + filler + ": " + std::strerror(errno);
        struct stat have {};
        fstat(fd, &have);
        const off_t size = have.st_size;
        int result = 0;
        if (now > wanted) {
            // Allocates the surplus past the filler's end: 5000 KB free and 1000 wanted adds 4000
            // KB.
            result = fallocate(fd, 0, size, static_cast<off_t>((now - wanted) * 1024));
        } else if (size == 0) {
            close(fd);
            return mountPoint + " has only " + std::to_string(now) + " KB free, " + std::to_string(wanted) + " asked";
        } else {
            const off_t less = static_cast<off_t>((wanted - now) * 1024);
            // Shrinks the filler by the shortfall, down to 0 at the least.
            result = ftruncate(fd, size > less ? size - less : 0);
        }
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(fd);
        if (result != 0 && error != ENOSPC) return "cannot size " + filler + ": " + std::strerror(error);
        if (result != 0) {
            // The bookkeeping did not fit beside it: take one block less and settle.
            const int again = open(filler.c_str(), O_WRONLY | O_CLOEXEC);
            if (again < 0) return "cannot reopen " + filler;
            const int retry = fallocate(again, 0, size, static_cast<off_t>((now - wanted - blockKB) * 1024));
            close(again);
            if (retry != 0) return "cannot fallocate " + filler + ": " + std::strerror(errno);
        }
    }
    return "the free room of " + mountPoint + " does not settle at " + std::to_string(freeKB) + " KB";
}

}  // namespace sim
