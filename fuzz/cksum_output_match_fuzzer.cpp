// The match of the checksum program's output line. Input: the expected CRC
// and SIZE texts on the first line (blank-separated), then the output file.
// A result is a match or a mismatch, a match only when the output's first
// line begins with those fields; the program's own line always matches.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/cksum.h"
#include "platform/errors.h"

namespace {

using zelm::fuzz::Check;

bool IsField(const std::string& field) {
    return !field.empty() && field.size() <= 15 && field.find_first_of(std::string(" \t\n\0", 4)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view head = input.substr(0, newline);
    const std::string_view output = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const size_t blank = head.find(' ');
    // As the C strings the function receives: up to a NUL byte.
    const std::string crc = std::string(head.substr(0, blank)).c_str();
    const std::string sizeText =
        std::string(blank == std::string_view::npos ? std::string_view() : head.substr(blank + 1)).c_str();

    zelm::fuzz::WriteFile(kCksumScratchFile, output);
    const int result = ZELMCksumOutputMatch(crc.c_str(), sizeText.c_str());
    Check(result == 0 || result == ERR_CKSUM_MISMATCH, "a match or a mismatch");
    if (result == 0) {
        const std::string first(output.substr(0, output.find('\n')));
        Check(IsField(crc) && IsField(sizeText), "only legal fields match");
        const size_t at = first.find(crc);
        Check(at != std::string::npos && first.find(sizeText, at + crc.size()) != std::string::npos,
              "a match holds both fields in order");
    }
    if (IsField(crc) && IsField(sizeText)) {
        zelm::fuzz::WriteFile(kCksumScratchFile, " " + crc + "\t" + sizeText + " /tmp/file\n");
        Check(ZELMCksumOutputMatch(crc.c_str(), sizeText.c_str()) == 0, "the program's own line matches");
    }
    return 0;
}
