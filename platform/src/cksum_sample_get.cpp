#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "cksum_list_line.h"
#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

using namespace platform_detail;
using namespace platform_detail::cksum;

constexpr int kSampleBytes = 4;

// A new sample offset below the size, low enough that a writer's OFFSET
// field (size + offset) still fits 32 bits.
int64_t RandomOffset(int32_t size) {
    const int64_t room = std::min<int64_t>(size, int64_t{INT32_MAX} - size + 1);
    return random() % room;
}

// Four bytes that would not lie inside the file move back by four (not to
// the file's end), as every list written so far expects.
int64_t AdjustedOffset(int64_t offset, int32_t size) {
    if (offset + (kSampleBytes - 1) < size) return offset;
    if (offset > kSampleBytes - 1) return offset - kSampleBytes;
    return size > kSampleBytes - 1 ? size - kSampleBytes : 0;
}

// Reads `want` bytes at `offset` from the file lstat described: opened so
// that neither a link nor a FIFO put there since can be followed or hang
// the read, and checked to be that very file.
int ReadSample(const char* szPath, const struct stat& seen, int64_t offset, unsigned char* bytes, size_t want) {
    const UniqueFd fd(open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!fd || fstat(fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
        (opened.st_mode & S_IFMT) != (seen.st_mode & S_IFMT)) {
        return ERR_OPEN_FAILED;
    }
    if (lseek(fd.get(), offset, SEEK_SET) < 0) return ERR_SEEK_FAILED;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd.get(), bytes + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got == want ? 0 : ERR_READ_FAILED;
}

}  // namespace

int ZELMCksumSampleGet(const char* szPath, int* pOffset, int* pSum, int* pSize) {
    if (szPath == nullptr || pOffset == nullptr || pSum == nullptr || pSize == nullptr) return ERR_BAD_PARAMETER;
    struct stat st;
    if (lstat(szPath, &st) != 0 || !FitsSample(st)) return ERR_STAT_FAILED;
    if (const FixedSample* fixed = FixedSampleOf(st)) {
        *pSize = 0;
        *pOffset = fixed->offset;
        *pSum = fixed->sum;
        return 0;
    }
    const auto size = static_cast<int32_t>(st.st_size);
    int64_t offset = *pOffset < 0 ? RandomOffset(size) : int64_t{*pOffset} - size;
    if (offset < 0) return ERR_CKSUM_BAD_OFFSET;
    if (S_ISLNK(st.st_mode)) {
        *pSize = size;
        *pOffset = static_cast<int>(offset);
        *pSum = static_cast<int>(offset);
        return 0;
    }
    offset = AdjustedOffset(offset, size);
    unsigned char bytes[kSampleBytes] = {};
    if (const int rc = ReadSample(szPath, st, offset, bytes, std::min<size_t>(size, kSampleBytes)); rc != 0) return rc;
    *pSize = size;
    *pOffset = static_cast<int>(offset);
    *pSum = bytes[0] + bytes[1] + bytes[2] + bytes[3];
    return 0;
}
