// The processor-model filter on arbitrary "/proc/cpuinfo" text: any text
// hashes, and a line naming no model field changes the current part only
// through the legacy part.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "updater/vault.h"
#include "vault/vault_derive.h"
#include "vault_identity.h"

using zelm::fuzz::Check;

namespace {

// Hashes whatever text is now bound over "/proc/cpuinfo" into a part of kVaultPartSize bytes and
// returns those bytes as a string, so two parts can be compared with ==.
std::string CurrentPart() {
    unsigned char part[kVaultPartSize] = {};
    Check(VaultHashCpuInfo(part, sizeof(part)) == 1, "any processor description hashes");
    return std::string(reinterpret_cast<char*>(part), sizeof(part));
}

// The same hashing through the legacy reader, giving the part that the comparison below expects to
// change.
std::string LegacyPart() {
    unsigned char part[kVaultPartSize] = {};
    Check(updater_detail::VaultHashCpuInfoLegacy(part, sizeof(part)) == 1, "any processor description hashes");
    return std::string(reinterpret_cast<char*>(part), sizeof(part));
}

}  // namespace

// Binding kVaultCpuInfo over "/proc/cpuinfo" once lets each run rewrite that file and have both
// hashers read the new text.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::LayOutVaultIdentity();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zelm::fuzz::WriteFile(zelm::fuzz::kVaultCpuInfo, text);
    // Both parts come from the bare input first, as the baseline for the second write.
    const std::string current = CurrentPart(), legacy = LegacyPart();
    // A "Hardware" line names no model field, so prepending it should leave the current part alone
    // yet alter the legacy one.
    zelm::fuzz::WriteFile(zelm::fuzz::kVaultCpuInfo, "Hardware\t: any board\n" + text);
    Check(CurrentPart() == current, "a line without a model field leaves the current part");
    Check(LegacyPart() != legacy, "every line counts in the legacy part");
    return 0;
}
