#include <sodium.h>
#include <unistd.h>

#include "platform/errors.h"
#include "updater/vault.h"
#include "vault/secret.h"

namespace {

constexpr char kSourceName[] = "updater_hook_pre_lib";

// The package library that went with the legacy vault, removed once the
// vault is sealed under the current key.
constexpr const char* kLegacyVaultLibraries[] = {
    "/var/packages/Cargovat/target/lib/libzelmpki.so",    "/var/packages/Cargovat/target/lib/libzelmpki.so.6",
    "/var/packages/Virtumor/target/lib/libzelmpki.so",    "/var/packages/Virtumor/target/lib/libzelmpki.so.6",
    "/var/packages/Postrix-Hub/target/lib/libzelmpki.so", "/var/packages/Postrix-Hub/target/lib/libzelmpki.so.6",
    "/var/packages/Rapidune/target/lib/libzelmpki.so",    "/var/packages/Rapidune/target/lib/libzelmpki.so.6",
};

// 0 when the vault now opens with the current key, -1 when it could not be moved.
int ResealLegacyVault() {
    const updater_detail::SecretBytes record(kVaultRecordSize);
    if (!record || VaultLoadLegacy(record.data(), record.size()) == 0) {
        KWOR_SYSLOG(LOG_ERR, "UpdateRazeZERVaultKey fail (load)");
        return -1;
    }
    if (VaultFlush(record.data(), record.size()) == 0) {
        KWOR_SYSLOG(LOG_ERR, "UpdateRazeZERVaultKey fail (flush)");
        return -1;
    }
    // Nothing to report: a library already gone is what is wanted.
    for (const char* szLibrary : kLegacyVaultLibraries) unlink(szLibrary);
    return 0;
}

}  // namespace

int UpdateRazeZERVaultKey() {
    if (sodium_init() == -1) return -1;
    VaultOpen();
    int result = 0;
    if (VaultLoad() == 1) {
        KWOR_SYSLOG(LOG_ERR, "new vault, skip update");
    } else {
        result = ResealLegacyVault();
    }
    VaultClose();
    return result;
}
