// The volume path and volume root parsers on arbitrary text (up to its
// first zero byte).
//
// Besides memory safety it checks that results and kinds come only from
// their sets, that a root is terminated within its field and names a volume
// or share directory, and that a parsed internal or expansion-unit number
// is the one the path spells.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_sandbox.h"
#include "platform/volume.h"

namespace {

using zelm::fuzz::Check;

bool IsKind(int type) {
    return type == VOLUME_TYPE_INTERNAL || type == VOLUME_TYPE_EUNIT || type == VOLUME_TYPE_USB ||
           type == VOLUME_TYPE_SATA || type == VOLUME_TYPE_GLUSTER;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The digits after an internal or expansion-unit prefix, as the path spells them.
void CheckSpelledNumber(const std::string& path, const VOLUME_PATH_INFO& info) {
    const size_t start = info.type == VOLUME_TYPE_EUNIT ? 8 : 7;
    const std::string digits = path.substr(start, path.find('/', start) - start);
    Check(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }), "digits only");
    const std::string canonical = std::to_string(info.number);
    const size_t firstNonZero = digits.find_first_not_of('0');
    const std::string trimmed = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
    Check(trimmed == canonical, "the number the path spells, never wrapped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    VOLUME_PATH_INFO info{-1, -1};
    const int parsed = ZELMVolumePathParse(path.c_str(), &info);
    Check(parsed == 0 || parsed == 1, "path parse result");
    if (parsed == 1) {
        Check(IsKind(info.type), "path kind");
        Check(StartsWith(path, "/volume"), "only volume paths parse");
        if (info.type == VOLUME_TYPE_INTERNAL || info.type == VOLUME_TYPE_EUNIT) CheckSpelledNumber(path, info);
    }

    VOLUME_ROOT_INFO root;
    std::memset(&root, 0x5A, sizeof root);
    const int found = ZELMVolumeRootPathParse(path.c_str(), &root);
    Check(found == 0 || found == -1, "root parse result");
    if (found == 0) {
        Check(strnlen(root.szRoot, sizeof root.szRoot) < sizeof root.szRoot, "root terminated");
        Check(IsKind(root.type), "root kind");
        const std::string text = root.szRoot;
        Check(StartsWith(text, "/volume"), "a volume root");
        if (root.type == VOLUME_TYPE_USB) Check(text.find("/usbshare") != std::string::npos, "a USB share");
        if (root.type == VOLUME_TYPE_SATA) Check(text.find("satashare") != std::string::npos, "an eSATA share");
    }
    return 0;
}
