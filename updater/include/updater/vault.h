// The key vault: one small file holding a secret record sealed with a key
// and nonce derived at run time from the hardware's identifiers, so the
// record opens only on the machine that sealed it and no key is stored.
// Every function answers 1 (done) or 0 (not done) unless said otherwise;
// messages go to the system log without a source location.
#pragma once

#include <cstddef>

inline constexpr char kVaultPath[] = "/.system_info/Diro.9";
inline constexpr size_t kVaultRecordSize = 496;       // VAULT_RECORD: opaque
inline constexpr size_t kVaultFileSize = 16 + 496;    // tag, then the sealed record
inline constexpr size_t kVaultKeySize = 32;
inline constexpr size_t kVaultNonceSize = 24;
inline constexpr size_t kVaultPartSize = 16;          // each of the key's three parts
inline constexpr size_t kVaultHashMin = 16;
inline constexpr size_t kVaultHashMax = 64;

// The vault's secret record; the updater never looks inside.
struct VAULT_RECORD {
    unsigned char bytes[kVaultRecordSize];
};

// Nothing to open: 1.
int VaultOpen();
// Gives the vault file owner 0:0 and mode 0400 again: 1 always.
int VaultClose();
// 1 when the vault opens with the current key; the record is discarded.
int VaultLoad();
// 1 when the vault opens with the legacy key, the record in pRecord
// (cbRecord must be kVaultRecordSize).
int VaultLoadLegacy(void* pRecord, size_t cbRecord);
// 1 when the record was sealed with the current key and has replaced the vault.
int VaultFlush(const void* pRecord, size_t cbRecord);

// The current key (kVaultKeySize bytes).
int VaultGetKey(unsigned char* pKey);
// The serial part and the nonce: VaultHashSerialNumber when cbOut is 16 to 64, else 0.
int VaultGetSerialKeyPart(unsigned char* pOut, size_t cbOut);
int VaultGetNonce(unsigned char* pOut, size_t cbOut);
// Hashes of the identifiers, cbOut bytes (16 to 64).
int VaultHashSerialNumber(unsigned char* pOut, size_t cbOut);
int VaultHashMacAddresses(unsigned char* pOut, size_t cbOut);
int VaultHashCpuInfo(unsigned char* pOut, size_t cbOut);

// Pre-update hook action: moves a vault sealed under the legacy key to the
// current key and removes the package library the old vault went with. 0 or -1.
int UpdateRazeZERVaultKey();
