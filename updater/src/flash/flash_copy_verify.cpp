#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "flash/flash_internal.h"
#include "flash/flash_progress.h"
#include "platform/heap_ptr.h"
#include "platform/unique_fd.h"

using platform_detail::HeapAlloc;
using platform_detail::HeapPtr;
using platform_detail::UniqueFd;

namespace {

constexpr char kSourceName[] = "updater";

// One read() or write(), again while interrupted.
ssize_t ReadOnce(int fd, void* buf, size_t len) {
    ssize_t n;
    do {
        n = read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t WriteOnce(int fd, const void* buf, size_t len) {
    ssize_t n;
    do {
        n = write(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads until len bytes or the end; the bytes read, or -1.
ssize_t ReadFull(int fd, unsigned char* buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        const ssize_t n = ReadOnce(fd, buf + got, len - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Descriptor 0 is a descriptor like any other (stdin may be closed).
UniqueFd OpenOrLog(const char* szOp, const char* szPath, int flags) {
    UniqueFd fd(open(szPath, flags | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        UPDT_LOG_SRC_OP(szOp, "open [%s] error: (%d) %s.", szPath, error, std::strerror(error));
    }
    return fd;
}

HeapPtr<unsigned char> AllocOrLog(const char* szOp, size_t cbChunk) {
    HeapPtr<unsigned char> buf = HeapAlloc<unsigned char>(cbChunk);
    if (!buf) {
        const int error = errno;
        UPDT_LOG_SRC_OP(szOp, "malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(cbChunk), error,
                        std::strerror(error));
    }
    return buf;
}

void LogReadError(const char* szOp, const char* szPath) {
    const int error = errno;
    UPDT_LOG_SRC_OP(szOp, "read file [%s] error: (%d) %s.", szPath, error, std::strerror(error));
}

// The whole source is taken, however long; a length other than the one
// planned is worth a line, not a failure.
void LogLengthMismatch(const char* szOp, const char* szSrc, int64_t llDone, int64_t llExpected) {
    if (llDone == llExpected) return;
    const int error = errno;
    UPDT_LOG_SRC_OP(szOp, "read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", szSrc,
                    static_cast<long long>(llDone), static_cast<long long>(llExpected), error, std::strerror(error));
}

// Reads the next chunk of the source: its length, 0 at the end, -1 logged.
ssize_t ReadSourceChunk(const char* szOp, int fd, const char* szSrc, unsigned char* buf, size_t cbChunk) {
    errno = 0;
    const ssize_t n = ReadOnce(fd, buf, cbChunk);
    if (n < 0 || errno != 0) {
        LogReadError(szOp, szSrc);
        return -1;
    }
    return n;
}

}  // namespace

int UPDTCopyFile(const char* szSrc, const char* szDevice, int64_t llExpected, size_t cbChunk) {
    static constexpr char kOp[] = "UPDTCopyFile";
    if (szSrc == nullptr || szDevice == nullptr || llExpected == 0 || cbChunk == 0) return -1;
    const UniqueFd src = OpenOrLog(kOp, szSrc, O_RDONLY);
    if (!src) return -1;
    const UniqueFd dst = OpenOrLog(kOp, szDevice, O_WRONLY);
    if (!dst) return -1;
    const HeapPtr<unsigned char> buf = AllocOrLog(kOp, cbChunk);
    if (!buf) return -1;

    int64_t copied = 0;
    for (;;) {
        const ssize_t n = ReadSourceChunk(kOp, src.get(), szSrc, buf.get(), cbChunk);
        if (n < 0) return -1;
        if (n == 0) break;
        if (WriteOnce(dst.get(), buf.get(), static_cast<size_t>(n)) != n) {
            const int error = errno;
            UPDT_LOG_SRC_OP(kOp, "write file [%s] error: (%d) %s.", szDevice, error, std::strerror(error));
            return -1;
        }
        copied += n;
        updater_flash::AdvanceFlashProgress(static_cast<uint64_t>(n));
    }
    LogLengthMismatch(kOp, szSrc, copied, llExpected);
    return 0;
}

int UPDTVerifyFile(const char* szSrc, const char* szDevice, int64_t llExpected, size_t cbChunk) {
    static constexpr char kOp[] = "UPDTVerifyFile";
    if (szSrc == nullptr || szDevice == nullptr || llExpected == 0 || cbChunk == 0) return -1;
    const UniqueFd src = OpenOrLog(kOp, szSrc, O_RDONLY);
    if (!src) return -1;
    const UniqueFd dev = OpenOrLog(kOp, szDevice, O_RDONLY);
    if (!dev) return -1;
    const HeapPtr<unsigned char> expected = AllocOrLog(kOp, cbChunk);
    if (!expected) return -1;
    const HeapPtr<unsigned char> actual = AllocOrLog(kOp, cbChunk);
    if (!actual) return -1;

    int64_t compared = 0;
    for (;;) {
        const ssize_t n = ReadSourceChunk(kOp, src.get(), szSrc, expected.get(), cbChunk);
        if (n < 0) return -1;
        if (n == 0) break;
        if (ReadFull(dev.get(), actual.get(), static_cast<size_t>(n)) != n) {
            LogReadError(kOp, szDevice);
            return -1;
        }
        if (std::memcmp(expected.get(), actual.get(), static_cast<size_t>(n)) != 0) {
            UPDT_LOG_SRC_OP(kOp, "compare file [%s] vs [%s] error at offset 0x%lld", szSrc, szDevice,
                            static_cast<long long>(compared));
            return -1;
        }
        compared += n;
        updater_flash::AdvanceFlashProgress(static_cast<uint64_t>(n));
    }
    LogLengthMismatch(kOp, szSrc, compared, llExpected);
    return 0;
}
