#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>

#include "flash/flash_internal.h"
#include "platform/errors.h"
#include "platform/shared_path.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace {

constexpr char kSourceName[] = "updater";
// A copy of this process's own, made exclusively under this prefix: a fixed
// name in "/tmp" would be whatever a local user put there first.
constexpr char kScratchPrefix[] = "/tmp/imgbuff.tmp.";
constexpr char kFlashDevicePrefix[] = "/dev/mtd";
constexpr int kBootLoaderDevice = 0;
constexpr size_t kCopyBlock = 64 * 1024;

// The byte count cksum printed, or -1 when it is not a plain decimal number.
int64_t ParseByteCount(const char* szSize) {
    const std::string_view text(szSize);
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

// The image into the scratch file, through the scratch file's own descriptor.
bool CopyImage(const char* szFile, int scratch) {
    const platform_detail::UniqueFd image(open(szFile, O_RDONLY | O_CLOEXEC));
    if (!image) return false;
    char block[kCopyBlock];
    for (;;) {
        const ssize_t got = read(image.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!platform_detail::WriteAll(scratch, std::string_view(block, static_cast<size_t>(got)))) return false;
    }
}

bool AppendErasedBytes(int scratch, int64_t count) {
    static const std::string kErased(kCopyBlock, '\xFF');
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(kErased.size())));
        if (!platform_detail::WriteAll(scratch, std::string_view(kErased.data(), n))) return false;
        count -= static_cast<int64_t>(n);
    }
    return true;
}

// 1: changed, 0: unchanged, -1: cannot tell.
int CompareWithFlash(const char* szFile, uint64_t imageSize) {
    char szDevice[32];
    std::snprintf(szDevice, sizeof(szDevice), "%s%d", kFlashDevicePrefix, kBootLoaderDevice);
    char szFlashCrc[16] = "";
    char szFlashSize[16] = "";
    if (UPDTGetCksum(szDevice, szFlashCrc, szFlashSize) != 0 || szFlashCrc[0] == '\0') return -1;
    const int64_t partitionBytes = ParseByteCount(szFlashSize);
    if (partitionBytes < 0) return -1;

    // Removed again on every outcome when it goes out of scope.
    const platform::ScratchFile scratch(kScratchPrefix);
    if (scratch.fd() < 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to open %s", kScratchPrefix);
        return -1;
    }
    if (!CopyImage(szFile, scratch.fd())) {
        KWOR_SYSLOG(LOG_ERR, "fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", szFile, -1);
        return 1;
    }
    // Padded as the partition holds it: the image, then erased flash.
    const int64_t padding = partitionBytes - static_cast<int64_t>(static_cast<uint32_t>(imageSize));
    if (!AppendErasedBytes(scratch.fd(), padding)) return 1;
    char szImageCrc[16] = "";
    char szImageSize[16] = "";
    if (UPDTGetCksum(scratch.path(), szImageCrc, szImageSize) != 0 || szImageCrc[0] == '\0') return -1;
    return std::string_view(szFlashCrc) != std::string_view(szImageCrc) ? 1 : 0;
}

}  // namespace

namespace updater_flash {

bool BootLoaderImageUnchanged(const char* szFile, uint64_t imageSize) {
    if (CompareWithFlash(szFile, imageSize) == 1) return false;
    KWOR_SYSLOG(LOG_ERR, "Skipping %s due to the checksum matches the given MTD or one of white list checksums", szFile);
    return true;
}

}  // namespace updater_flash
