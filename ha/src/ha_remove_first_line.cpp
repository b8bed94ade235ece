#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "ha/ha.h"
#include "ha/status.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"
#include "platform/unique_fd.h"

namespace {

constexpr char kSourceName[] = "ha";

// The file's first line, line feed included; "" for an empty file. False
// (with the error recorded) when it cannot be read.
bool ReadFirstLine(FILE* in, std::string& line) {
    char* buf = nullptr;
    size_t capacity = 0;
    errno = 0;
    const ssize_t length = getline(&buf, &capacity, in);
    const std::unique_ptr<char, decltype(&std::free)> owner(buf, &std::free);
    if (length >= 0) {
        line.assign(buf, static_cast<size_t>(length));
        return true;
    }
    if (std::ferror(in) != 0 || std::feof(in) == 0) {
        KWOR_ERR_SET(ERR_READ_FAILED);
        return false;
    }
    line.clear();
    return true;
}

bool CopyRest(FILE* in, FILE* out) {
    char block[8192];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, got, out) != got) {
            KWOR_ERR_SET(ERR_WRITE_FAILED);
            return false;
        }
    }
    if (std::ferror(in) != 0) {
        KWOR_ERR_SET(ERR_READ_FAILED);
        return false;
    }
    return true;
}

}  // namespace

int HARemoveFirstLine(const char* szPath, char* out, int len) {
    if (szPath == nullptr || out == nullptr || len <= 0) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    // Without blocking: a FIFO in the file's place would hold the caller until
    // someone wrote to it, only to be refused.
    platform_detail::UniqueFd fd(open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    platform_detail::FilePtr in(fdopen(fd.get(), "r"));
    if (!in) return -1;
    fd.release();
    std::string first;
    if (!ReadFirstLine(in.get(), first)) return -1;
    // A line cut to fit would lose its rest with the file's first line.
    if (first.size() >= static_cast<size_t>(len)) {
        KWOR_ERR_SET(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    const platform::RewriteStatus status = platform::RewriteFile(
        szPath, platform::FileOwnership{st.st_uid, st.st_gid, st.st_mode},
        [&](FILE* rest) { return CopyRest(in.get(), rest); });
    if (status != platform::RewriteStatus::kDone) {
        if (status != platform::RewriteStatus::kContentFailed) KWOR_ERR_SET(platform::RewriteErrorCode(status));
        return -1;
    }
    if (!first.empty()) std::memcpy(out, first.c_str(), first.size() + 1);
    return 0;
}
