// The eight-partition flash planner on arbitrary driver answers and image
// sizes. Input: the 64-byte answer of the layout request (eight pairs of
// little-endian u32 size and data length; a short input is zero-filled),
// then per partition one byte (bit 0: the package holds its image) and six
// bytes of image size, little-endian.
//
// Besides memory safety it checks that a layout ending beyond 32 bits is
// refused without touching the records, that the records carry the answer
// with summed offsets, and that the plan keeps exactly the rows whose units
// fit 967, each planned from its image or its record.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "flash/msys_internal.h"
#include "fuzz_sandbox.h"
#include "updater/flash.h"

namespace {

using zelm::fuzz::Check;

constexpr char kDir[] = "/tmp/fuzz_msys";
constexpr size_t kLayoutBytes = 64;
constexpr size_t kImageBytes = 7;
constexpr UPDT_PATCH_INFO kRows[kMSysPartitionCount] = {
    {"RedBoot", "img0", 0, 0, 0, 0, 0, 0, 1},        {"zImage", "img1", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "img2", 0, 0, 0, 0, 0, 0, 1},          {"vendor", "img3", 0, 0, 0, 0, 0, 0, 1},
    {"RedBoot Config", "img4", 0, 0, 0, 0, 0, 0, 1}, {"FIS Directory", "img5", 0, 0, 0, 0, 0, 0, 1},
    {"sysconf", "img6", 0, 0, 0, 0, 0, 0, 1},        {"spare", "img7", 0, 0, 0, 0, 0, 0, 1},
};

uint64_t Le(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
    return v;
}

// The input, zero-filled to its full length.
struct Input {
    updater_flash::MSysLayout layout{};
    std::array<bool, kMSysPartitionCount> present{};
    std::array<uint64_t, kMSysPartitionCount> imageSize{};
};

Input Parse(const uint8_t* data, size_t size) {
    uint8_t bytes[kLayoutBytes + kMSysPartitionCount * kImageBytes] = {};
    std::memcpy(bytes, data, std::min(size, sizeof(bytes)));
    Input in;
    for (size_t k = 0; k < in.layout.size(); ++k) in.layout[k] = static_cast<uint32_t>(Le(bytes + 4 * k, 4));
    for (int k = 0; k < kMSysPartitionCount; ++k) {
        const uint8_t* image = bytes + kLayoutBytes + k * kImageBytes;
        in.present[k] = (image[0] & 1) != 0;
        in.imageSize[k] = Le(image + 1, 6);
    }
    return in;
}

// Gives image k its size (a sparse file), or removes it. False when the
// file system refuses the size: the image then counts as absent.
bool PlaceImage(int k, bool present, uint64_t size) {
    const std::string path = std::string(kDir) + "/" + kRows[k].szFile;
    unlink(path.c_str());
    if (!present) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot create an image");
    const bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    if (!sized) unlink(path.c_str());
    return sized;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    setlogmask(LOG_MASK(LOG_EMERG));  // the planner's lines would only fill the captured log
    mkdir(kDir, 0700);
    Check(chdir(kDir) == 0, "cannot enter the image directory");
    Check(UPDTLoadMSysTables(kRows, kMSysPartitionCount) == 0, "the rows load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input in = Parse(data, size);

    MTD_FIS_ENTRY records[kMSysPartitionCount];
    std::memset(records, 0xAB, sizeof(records));
    uint64_t end = 0;
    for (int k = 0; k < kMSysPartitionCount; ++k) end += in.layout[2 * k];
    const bool converted = updater_flash::RecordsFromLayout(in.layout, records);
    Check(converted == (end <= UINT32_MAX), "a layout is refused exactly when it ends beyond 32 bits");
    if (!converted) {
        for (const MTD_FIS_ENTRY& r : records) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
            for (size_t i = 0; i < sizeof(r); ++i) Check(bytes[i] == 0xAB, "a refused layout leaves the records");
        }
        return 0;
    }
    uint64_t offset = 0;
    for (int k = 0; k < kMSysPartitionCount; ++k) {
        Check(std::strcmp(records[k].szName, kRows[k].szPart) == 0, "records are named after the rows");
        Check(records[k].flashOffset == offset && records[k].size == in.layout[2 * k] &&
                  records[k].dataLength == in.layout[2 * k + 1] && records[k].loadAddress == 0,
              "records carry the answer with summed offsets");
        offset += records[k].size;
    }

    std::array<bool, kMSysPartitionCount> present{};
    uint64_t units = 0;
    for (int k = 0; k < kMSysPartitionCount; ++k) {
        present[k] = PlaceImage(k, in.present[k], in.imageSize[k]);
        units += updater_flash::BlocksNeeded(present[k] ? in.imageSize[k] : records[k].dataLength, kMSysUnitSize);
    }
    const int planned = UPDTMSysInitPatchInfo(records, kMSysPartitionCount);
    Check(planned == (units <= kMSysFlashUnits ? 0 : -1), "the plan holds exactly the rows that fit 967 units");
    for (int k = 0; k < kMSysPartitionCount; ++k) {
        const UPDT_PATCH_INFO& row = gMtdPatchInfo[k];
        const uint32_t datalen = present[k] ? static_cast<uint32_t>(in.imageSize[k]) : records[k].dataLength;
        Check(row.fneedupdate == (present[k] ? 1 : 0) && static_cast<uint32_t>(row.datalen) == datalen &&
                  row.size == records[k].size && row.start == records[k].flashOffset && row.extra == 0,
              "each row is planned from its image or its record");
    }
    Check(gcMtdPatchInfo == kMSysPartitionCount && gMtdPatchInfo[kMSysPartitionCount].szPart == nullptr,
          "the plan keeps eight rows");
    return 0;
}
