#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/volume.h"
#include "volume_number.h"

namespace {
constexpr char kSourceName[] = "volume_path_parse";

using platform_detail::PathNumber;
using platform_detail::ReadPathNumber;

// How the number after a volume path's prefix is read.
enum class NumberRule {
    kDigitsToSlash,  // only digits up to the first "/" or the end (none: 0)
    kLeadingNumber,  // as atoi reads it; what follows is not examined
};

struct PathPrefix {
    const char* prefix;
    int type;
    NumberRule rule;
};

// Longer prefixes come before the ones they begin with.
constexpr PathPrefix kPathPrefixes[] = {
    {"/volumeX", VOLUME_TYPE_EUNIT, NumberRule::kDigitsToSlash},
    {"/volumeUSB", VOLUME_TYPE_USB, NumberRule::kLeadingNumber},
    {"/volumeSATA", VOLUME_TYPE_SATA, NumberRule::kLeadingNumber},
    {"/volumeGluster", VOLUME_TYPE_GLUSTER, NumberRule::kLeadingNumber},
    {"/volume", VOLUME_TYPE_INTERNAL, NumberRule::kDigitsToSlash},
};

const PathPrefix* FindPrefix(const char* path) {
    for (const PathPrefix& entry : kPathPrefixes) {
        if (std::strncmp(path, entry.prefix, std::strlen(entry.prefix)) == 0) return &entry;
    }
    return nullptr;
}

// The number after the prefix, or false when the path is not supported.
bool ReadVolumeNumber(const char* text, NumberRule rule, int& number) {
    if (rule == NumberRule::kDigitsToSlash) {
        const size_t digits = std::strcspn(text, "/");
        for (size_t i = 0; i < digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        }
        if (digits == 0) {
            number = 0;
            return true;
        }
    }
    const PathNumber read = ReadPathNumber(text);
    if (read.read == PathNumber::Read::kOutOfRange) return false;
    number = read.value;
    return true;
}

// ---- root forms -------------------------------------------------------

// The share component is read into a buffer of this size; longer ones
// match no form.
constexpr size_t kComponentBytes = 4096;

// What one form's scan found, counted as sscanf counts conversions.
struct Scan {
    int count = 0;
    int numbers[3] = {};
    std::string_view component;
    bool refused = false;  // a number out of range or a component too long
};

// Scans szPath with a pattern of literal characters, "%d", "%[^/]" and a
// closing "%*s" (which counts nothing), stopping at the first mismatch.
Scan ScanPath(const char* path, const char* pattern) {
    Scan scan;
    const char* in = path;
    for (const char* p = pattern; *p != '\0';) {
        if (std::strncmp(p, "%d", 2) == 0) {
            while (std::isspace(static_cast<unsigned char>(*in))) ++in;
            const PathNumber read = ReadPathNumber(in);
            if (read.read == PathNumber::Read::kOutOfRange) scan.refused = true;
            if (read.read != PathNumber::Read::kNumber) return scan;
            scan.numbers[scan.count++] = read.value;
            in = read.end;
            p += 2;
        } else if (std::strncmp(p, "%[^/]", 5) == 0) {
            const size_t length = std::strcspn(in, "/");
            if (length == 0) return scan;
            if (length >= kComponentBytes) {
                scan.refused = true;
                return scan;
            }
            scan.component = std::string_view(in, length);
            ++scan.count;
            in += length;
            p += 5;
        } else if (std::strncmp(p, "%*s", 3) == 0) {
            return scan;
        } else {
            if (*in != *p) return scan;
            ++in;
            ++p;
        }
    }
    return scan;
}

std::string Number(int value) {
    return std::to_string(value);
}

struct RootForm {
    const char* pattern;  // nullptr: decided by `accepts` alone
    int count;
    int type;
    bool (*accepts)(const char* path, const Scan& scan);  // nullptr: the count decides
    std::string (*root)(const Scan& scan);
};

constexpr char kSataShare[] = "satashare";
constexpr char kSataSharePrefix[] = "/volumeSATA/satashare";

bool BeginsWithSataShare(const char* path, const Scan&) {
    return std::strncmp(path, kSataSharePrefix, std::strlen(kSataSharePrefix)) == 0;
}

// Tried in this order; the first form that matches decides.
const RootForm kRootForms[] = {
    {"/volume%d.snap_%d/%*s", 2, VOLUME_TYPE_INTERNAL, nullptr,
     [](const Scan& s) { return "/volume" + Number(s.numbers[0]) + ".snap_" + Number(s.numbers[1]); }},
    {"/volume%d/%*s", 1, VOLUME_TYPE_INTERNAL, nullptr,
     [](const Scan& s) { return "/volume" + Number(s.numbers[0]); }},
    {"/volumeGluster%d/%*s", 1, VOLUME_TYPE_GLUSTER, nullptr,
     [](const Scan& s) { return "/volumeGluster" + Number(s.numbers[0]); }},
    {"/volumeX%d/%*s", 1, VOLUME_TYPE_EUNIT, nullptr,
     [](const Scan& s) { return "/volumeX" + Number(s.numbers[0]); }},
    {"/volumeUSB%d/usbshare%d-%d/%*s", 3, VOLUME_TYPE_USB, nullptr,
     [](const Scan& s) {
         return "/volumeUSB" + Number(s.numbers[0]) + "/usbshare" + Number(s.numbers[1]) + "-" + Number(s.numbers[2]);
     }},
    {"/volumeUSB%d/%[^/]*/%*s", 2, VOLUME_TYPE_USB,
     [](const char*, const Scan& s) { return s.component.starts_with("usbshare"); },
     [](const Scan& s) { return "/volumeUSB" + Number(s.numbers[0]) + "/" + std::string(s.component); }},
    {"/volumeSATA%d/satashare%d-%d/%*s", 3, VOLUME_TYPE_SATA, nullptr,
     [](const Scan& s) {
         return "/volumeSATA" + Number(s.numbers[0]) + "/satashare" + Number(s.numbers[1]) + "-" +
                Number(s.numbers[2]);
     }},
    {"/volumeSATA%d/%[^/]*/%*s", 2, VOLUME_TYPE_SATA,
     [](const char*, const Scan& s) { return s.component == kSataShare; },
     [](const Scan& s) { return "/volumeSATA" + Number(s.numbers[0]) + "/" + kSataShare; }},
    {"/volumeSATA/satashare%d-%d/%*s", 2, VOLUME_TYPE_SATA, BeginsWithSataShare,
     [](const Scan& s) { return "/volumeSATA/satashare" + Number(s.numbers[0]) + "-" + Number(s.numbers[1]); }},
    {nullptr, 0, VOLUME_TYPE_SATA, BeginsWithSataShare, [](const Scan&) { return std::string(kSataSharePrefix); }},
};

}  // namespace

int ZELMVolumePathParse(const char* szPath, VOLUME_PATH_INFO* pInfo) {
    if (szPath == nullptr || pInfo == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const PathPrefix* prefix = FindPrefix(szPath);
    int number = 0;
    if (prefix == nullptr || !ReadVolumeNumber(szPath + std::strlen(prefix->prefix), prefix->rule, number)) {
        KWOR_SYSLOG(LOG_DEBUG, "NOT supported volume path: %s", szPath);
        return 0;
    }
    pInfo->number = number;
    pInfo->type = prefix->type;
    return 1;
}

int ZELMVolumeRootPathParse(const char* szPath, VOLUME_ROOT_INFO* pInfo) {
    if (szPath == nullptr || pInfo == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    for (const RootForm& form : kRootForms) {
        Scan scan;
        if (form.pattern != nullptr) {
            scan = ScanPath(szPath, form.pattern);
            if (scan.refused || scan.count != form.count) continue;
        }
        if (form.accepts != nullptr && !form.accepts(szPath, scan)) continue;
        const std::string root = form.root(scan);
        // A root cut to fit would name another directory.
        if (root.size() >= sizeof pInfo->szRoot) return -1;
        std::memcpy(pInfo->szRoot, root.c_str(), root.size() + 1);
        pInfo->type = form.type;
        return 0;
    }
    return -1;
}
