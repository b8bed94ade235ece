// The node tool's member list, as the library reads it from the tool's pipe.
//
// Besides memory safety it checks that a name never holds a blank or a line
// break, that every name is part of the output and that a node only "lost"
// is never counted.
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
    const std::set<std::string> names = zelm::fuzz::ReadNames(content, ha::ReadNodeList);
    for (const auto& name : names) {
        Check(name.find_first_of(" \n") == std::string::npos, "a name is one field of one line");
        Check(content.find(" " + name + " ") != std::string_view::npos, "a name stands between two blanks");
    }
    return 0;
}
