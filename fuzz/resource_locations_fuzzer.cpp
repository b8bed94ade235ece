// The resource tool's location output, as the library reads it from the
// tool's pipe.
//
// Besides memory safety it checks that a node name never holds a blank or a
// line break, that every name is part of the output, and that the reader
// never fails on a stream that reads cleanly.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "ha/crm.h"

namespace {
using zelm::fuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::set<std::string> names = zelm::fuzz::ReadNames(content, ha::ReadResourceLocations);
    for (const auto& name : names) {
        Check(name.find_first_of(" \n") == std::string::npos, "a name ends at a blank and at its line");
        Check(content.find(name) != std::string_view::npos, "a name comes from the output");
    }
    if (content.find(':') == std::string_view::npos) Check(names.empty(), "no colon, no name");
    return 0;
}
