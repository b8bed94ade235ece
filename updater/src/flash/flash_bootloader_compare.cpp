#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "flash/flash_internal.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"
#include "platform/shell.h"

namespace {

constexpr char kSourceName[] = "updater";
constexpr char kScratchFile[] = "/tmp/imgbuff.tmp";
constexpr char kFlashDevicePrefix[] = "/dev/mtd";
constexpr int kBootLoaderDevice = 0;

// The scratch copy goes on every outcome.
struct ScratchRemover {
    ~ScratchRemover() { unlink(kScratchFile); }
};

// The byte count cksum printed, or -1 when it is not a plain decimal number.
int64_t ParseByteCount(const char* szSize) {
    const std::string_view text(szSize);
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

bool AppendErasedBytes(FILE* file, int64_t count) {
    static const std::string kErased(64 * 1024, '\xFF');
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(kErased.size())));
        if (std::fwrite(kErased.data(), 1, n, file) != n) return false;
        count -= static_cast<int64_t>(n);
    }
    return true;
}

// 1: changed, 0: unchanged, -1: cannot tell.
int CompareWithFlash(const char* szFile, uint64_t imageSize) {
    // First: a scratch copy an earlier run left goes too, whatever happens here.
    const ScratchRemover remover;
    char szDevice[32];
    std::snprintf(szDevice, sizeof(szDevice), "%s%d", kFlashDevicePrefix, kBootLoaderDevice);
    char szFlashCrc[16] = "";
    char szFlashSize[16] = "";
    if (UPDTGetCksum(szDevice, szFlashCrc, szFlashSize) != 0 || szFlashCrc[0] == '\0') return -1;
    const int64_t partitionBytes = ParseByteCount(szFlashSize);
    if (partitionBytes < 0) return -1;

    char szCmd[updater_flash::kCommandSize];
    const int status = KWORCShellRun(szCmd, sizeof(szCmd), "/bin/cp %s %s", szFile, kScratchFile);
    if (status != 0) {
        const int exitStatus = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        KWOR_SYSLOG(LOG_ERR, "fail to copy Image (%s) to a temp file. WEXITSTATUS()=%d", szFile, exitStatus);
        return 1;
    }
    {
        platform_detail::FilePtr scratch(std::fopen(kScratchFile, "ab"));
        if (!scratch) {
            KWOR_SYSLOG(LOG_ERR, "fail to open %s", kScratchFile);
            return -1;
        }
        // Padded as the partition holds it: the image, then erased flash.
        const int64_t padding = partitionBytes - static_cast<int64_t>(static_cast<uint32_t>(imageSize));
        if (!AppendErasedBytes(scratch.get(), padding) || std::fclose(scratch.release()) != 0) return 1;
    }
    char szImageCrc[16] = "";
    char szImageSize[16] = "";
    if (UPDTGetCksum(kScratchFile, szImageCrc, szImageSize) != 0 || szImageCrc[0] == '\0') return -1;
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
