// Interface names: kinds by prefix and the number that ends the name.
//
// Besides memory safety it checks that the parse and the kind agree, that a
// parsed number has at most two digits, and that a name built back from a
// parsed kind and number parses to the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_sandbox.h"
#include "ha/util.h"

namespace {

using zelm::fuzz::Check;

const char* PrefixOf(int kind) {
    for (const HAIfPrefix& row : kHAIfPrefixes) {
        if (row.kind == kind) return row.prefix;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    HAIfId id{-7, -7};
    const int result = HAParseIfName(name.c_str(), &id);
    const int kind = HAGetIfKind(name.c_str());
    Check(id.kind == kind, "the parse stores the name's kind");
    Check(kind >= HA_IF_ETH && kind <= HA_IF_UNKNOWN, "a kind of the table");
    if (kind == HA_IF_UNKNOWN) {
        Check(result == -1, "an unknown kind never parses");
        return 0;
    }
    if (result != 0) return 0;
    Check(id.index >= -9 && id.index <= 99, "at most two characters of number");
    if (id.index < 0) return 0;
    char rebuilt[32];
    std::snprintf(rebuilt, sizeof rebuilt, "%s%d", PrefixOf(kind), id.index);
    HAIfId again{};
    Check(HAParseIfName(rebuilt, &again) == 0 && again.kind == id.kind && again.index == id.index,
          "a name built from the parse parses the same");
    return 0;
}
