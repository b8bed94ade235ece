// The node status file's reader on arbitrary content: hosts and their crm
// status bits, from the text and from the file.
//
// Besides memory safety it checks that a host name never holds the ":" that
// ends it or a line break, that only the six words' bits are ever set and
// only for words the content holds, and that the file gives what the text does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "ha/node.h"

namespace {

using zelm::fuzz::Check;

constexpr int kWordBits = 0x7E;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    std::filesystem::create_directories("/tmp/ha");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto hosts = ha::ParseNodeStatus(content);
    for (const auto& [host, bits] : hosts) {
        Check(host.find_first_of(":\n") == std::string::npos, "a host name ends at its line's first colon");
        Check((bits & ~kWordBits) == 0, "only the words' bits");
        for (const HACrmWord& word : kHACrmWords) {
            if ((bits & word.bit) != 0) Check(content.find(word.word) != std::string_view::npos, "a bit needs its word");
        }
    }
    if (hosts.empty()) {
        Check(content.find(':') == std::string_view::npos, "a line with a colon names a host");
        return 0;
    }
    zelm::fuzz::WriteFile(kHANodeStatusPath, content);
    for (const auto& [host, bits] : hosts) {
        if (host.find('\0') != std::string::npos) continue;
        Check(HANodeGetCrmStatus(host.c_str()) == bits, "the file gives what its text does");
        break;
    }
    return 0;
}
