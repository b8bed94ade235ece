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
template <typename Call>
ssize_t AgainWhileInterrupted(Call call) {
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t ReadOnce(int fd, void* buf, size_t len) {
    return AgainWhileInterrupted([&] { return read(fd, buf, len); });
}

ssize_t WriteOnce(int fd, const void* buf, size_t len) {
    return AgainWhileInterrupted([&] { return write(fd, buf, len); });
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

// Opens the source and the device, takes a buffer of one chunk for the
// source (and, with fScratch, one for the device) and hands every chunk of
// the source to onChunk(device, chunk, scratch, length, offset), adding its
// bytes to the progress when onChunk accepts it.
template <typename OnChunk>
int StreamSource(const char* szOp, const char* szSrc, const char* szDevice, int deviceFlags, bool fScratch,
                 int64_t llExpected, size_t cbChunk, OnChunk onChunk) {
    if (szSrc == nullptr || szDevice == nullptr || llExpected == 0 || cbChunk == 0) return -1;
    const UniqueFd src = OpenOrLog(szOp, szSrc, O_RDONLY);
    if (!src) return -1;
    const UniqueFd dev = OpenOrLog(szOp, szDevice, deviceFlags);
    if (!dev) return -1;
    const HeapPtr<unsigned char> chunk = AllocOrLog(szOp, cbChunk);
    if (!chunk) return -1;
    HeapPtr<unsigned char> scratch;
    if (fScratch && !(scratch = AllocOrLog(szOp, cbChunk))) return -1;

    int64_t done = 0;
    for (;;) {
        const ssize_t n = ReadSourceChunk(szOp, src.get(), szSrc, chunk.get(), cbChunk);
        if (n < 0) return -1;
        if (n == 0) break;
        if (!onChunk(dev.get(), chunk.get(), scratch.get(), static_cast<size_t>(n), done)) return -1;
        done += n;
        updater_flash::AdvanceFlashProgress(static_cast<uint64_t>(n));
    }
    LogLengthMismatch(szOp, szSrc, done, llExpected);
    return 0;
}

}  // namespace

int UPDTCopyFile(const char* szSrc, const char* szDevice, int64_t llExpected, size_t cbChunk) {
    static constexpr char kOp[] = "UPDTCopyFile";
    return StreamSource(kOp, szSrc, szDevice, O_WRONLY, false, llExpected, cbChunk,
                        [&](int dev, const unsigned char* chunk, unsigned char*, size_t n, int64_t) {
                            if (WriteOnce(dev, chunk, n) == static_cast<ssize_t>(n)) return true;
                            const int error = errno;
                            UPDT_LOG_SRC_OP(kOp, "write file [%s] error: (%d) %s.", szDevice, error,
                                            std::strerror(error));
                            return false;
                        });
}

int UPDTVerifyFile(const char* szSrc, const char* szDevice, int64_t llExpected, size_t cbChunk) {
    static constexpr char kOp[] = "UPDTVerifyFile";
    return StreamSource(kOp, szSrc, szDevice, O_RDONLY, true, llExpected, cbChunk,
                        [&](int dev, const unsigned char* chunk, unsigned char* flash, size_t n, int64_t offset) {
                            if (ReadFull(dev, flash, n) != static_cast<ssize_t>(n)) {
                                LogReadError(kOp, szDevice);
                                return false;
                            }
                            if (std::memcmp(chunk, flash, n) == 0) return true;
                            UPDT_LOG_SRC_OP(kOp, "compare file [%s] vs [%s] error at offset 0x%lld", szSrc, szDevice,
                                            static_cast<long long>(offset));
                            return false;
                        });
}
