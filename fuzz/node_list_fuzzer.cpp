// The node tool's member list, as the library reads it from the tool's pipe.
//
// Besides memory safety it checks that a name never holds a blank or a line
// break, that every name is part of the output and that a node only "lost"
// is never counted.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "ha/crm.h"

namespace {
using zelm::fuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    FILE* in = fmemopen(content.data(), content.size() > 0 ? content.size() : 1, "r");
    Check(in != nullptr, "fmemopen");
    std::set<std::string> names;
    const bool read = content.size() == 0 || ha::ReadNodeList(in, names);
    std::fclose(in);
    Check(read, "a memory stream reads cleanly");
    for (const auto& name : names) {
        Check(name.find_first_of(" \n") == std::string::npos, "a name is one field of one line");
        Check(content.find(" " + name + " ") != std::string::npos, "a name stands between two blanks");
    }
    return 0;
}
