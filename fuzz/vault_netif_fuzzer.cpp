// The interface-count and address files on arbitrary text. Input: the count
// file up to the first NUL byte, then the address file.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "updater/vault.h"
#include "vault/vault_derive.h"
#include "vault_identity.h"

using zelm::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::LayOutVaultIdentity();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // find gives npos when there is no NUL, so min turns it into the size: the whole input becomes
    // the count text and the address text is empty. For "2\0ab", split is 1, the count is "2" and
    // the addresses are "ab".
    const size_t split = std::min(input.find('\0'), input.size());
    const std::string_view countText = input.substr(0, split);
    const std::string_view macs = input.substr(std::min(split + 1, input.size()));
    zelm::fuzz::WriteFile(updater_detail::kVaultNetifCountPath, countText);
    zelm::fuzz::WriteFile(updater_detail::kVaultMacAddressesPath, macs);

    // The count is parsed from the in-memory text, so it can be compared against what the hasher
    // read from the file.
    const unsigned count = updater_detail::VaultParseInterfaceCount(countText.data(), countText.size());
    Check(count <= 65535, "the count is in range");
    unsigned char hash[kVaultPartSize] = {};
    const int hashed = VaultHashMacAddresses(hash, sizeof(hash));
    if (hashed == 1) {
        Check(count >= 1, "a hash needs interfaces");
        // Each address takes 13 bytes, twelve characters and a line break; a count of 2 needs at
        // least 26 bytes, with breaks at offsets 12 and 25.
        Check(macs.size() >= size_t{count} * 13, "a hash needs a whole line per interface");
        for (size_t i = 0; i < count; ++i) Check(macs[i * 13 + 12] == '\n', "each address is one line");
    }
    return 0;
}
