// The vault reader on arbitrary vault files: only a whole 512-byte file
// sealed under the right key opens, and opening never writes the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/file_ptr.h"
#include "updater/vault.h"
#include "vault_identity.h"

namespace {

using zelm::fuzz::Check;

// Reads the vault file in 1024-byte chunks until fread returns 0; a file that cannot be opened
// gives an empty string.
std::string ReadBack() {
    std::string bytes;
    platform_detail::FilePtr in(std::fopen(kVaultPath, "r"));
    if (!in) return bytes;
    char buffer[1024];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), in.get())) > 0;) bytes.append(buffer, got);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::LayOutVaultIdentity();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view vault(reinterpret_cast<const char*>(data), size);
    zelm::fuzz::WriteFile(kVaultPath, vault);
    // Both readers load the same bytes, and the legacy one fills record.bytes.
    const int current = VaultLoad();
    VAULT_RECORD record{};
    const int legacy = VaultLoadLegacy(record.bytes, sizeof(record.bytes));
    Check(current == 0 || current == 1, "VaultLoad answers 1 or 0");
    Check(legacy == 0 || legacy == 1, "VaultLoadLegacy answers 1 or 0");
    // A file of any other length than kVaultFileSize must open under neither key.
    if (size != kVaultFileSize) Check(current == 0 && legacy == 0, "only a whole vault opens");
    Check(!(current == 1 && legacy == 1), "one key per vault");
    // The file is compared only after both loads, so a write by either reader shows up as a
    // difference.
    Check(ReadBack() == vault, "reading leaves the vault as it was");
    return 0;
}
