/*
 * Derives the vault key and nonce from this machine. The key is one hash over three separately
 * hashed parts: the serial number, the internal interfaces' MAC addresses and processor data. The
 * current and legacy keys differ only in the processor part: the current one hashes the model
 * lines of /proc/cpuinfo and then the hardware-capability word, and the legacy one hashes every
 * line as read. The nonce is the serial number hashed at the nonce's length. Secrets and hash
 * states stay in guarded memory, and any failing step makes the whole derivation return 0.
 */
#include "vault/vault_derive.h"

#include <sys/auxv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/file_ptr.h"
#include "platform/line_reader.h"
#include "platform/serial.h"
#include "updater/vault.h"
#include "vault/secret.h"

namespace {

using platform_detail::LineReader;
using updater_detail::SecretBytes;
using updater_detail::SecretHash;

constexpr int kSerialBufferSize = 36;
// Bounds the interface count, and with it the address buffer, to 65535 * 6 bytes.
constexpr unsigned kMaxInterfaces = 65535;
constexpr size_t kMacBytes = 6;
constexpr size_t kMacTextLength = 2 * kMacBytes;
constexpr size_t kCountTextMax = 64;

// The lines of "/proc/cpuinfo" that name the processor model; a line is
// hashed once for every one of these it contains.
constexpr std::string_view kProcessorModelTexts[] = {
    "CPU implementer", "CPU architecture", "CPU variant", "CPU part", "CPU revision",
};

bool HashLengthValid(size_t cbOut) {
    return cbOut >= kVaultHashMin && cbOut <= kVaultHashMax;
}

// Returns 0 when the entry is missing, fails to read, or fills the whole 64-byte buffer, since the
// count text is then taken as too long.
unsigned ReadInterfaceCount() {
    platform_detail::FilePtr file = platform_detail::OpenFile(updater_detail::kVaultNetifCountPath, "r");
    if (!file) return 0;
    char text[kCountTextMax];
    const size_t got = std::fread(text, 1, sizeof(text), file.get());
    if (std::ferror(file.get()) != 0 || got == sizeof(text)) return 0;
    return updater_detail::VaultParseInterfaceCount(text, got);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of the address file: twelve hexadecimal digits and its line end.
bool ParseMacLine(std::string_view line, unsigned char* pMac) {
    // Exactly 13 characters, so a last line without its line end fails; hex digits of either case
    // are taken, e.g. "a1" gives the byte 0xa1.
    if (line.size() != kMacTextLength + 1 || line.back() != '\n') return false;
    for (size_t i = 0; i < kMacBytes; ++i) {
        const int high = HexValue(line[2 * i]);
        const int low = HexValue(line[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        pMac[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Feeds "/proc/cpuinfo" to the hash: the processor-model lines, or every
// line. A read error part-way fails: a key from a prefix of the file would
// seal the vault under a key nothing derives again.
bool HashCpuInfoLines(SecretHash& hash, bool fModelLinesOnly) {
    platform_detail::FilePtr file = platform_detail::OpenFile(updater_detail::kVaultCpuInfoPath, "r");
    if (!file) return false;
    LineReader lines(file.get());
    while (lines.Next()) {
        const std::string_view line = lines.Raw();
        if (!fModelLinesOnly) {
            if (!hash.Update(line.data(), line.size())) return false;
            continue;
        }
        for (const std::string_view text : kProcessorModelTexts) {
            if (line.find(text) != std::string_view::npos && !hash.Update(line.data(), line.size())) return false;
        }
    }
    return !lines.Failed();
}

// The process's hardware-capability word, its low 32 bits as they lie in
// memory; false when the kernel gave none.
bool HashHardwareCapabilities(SecretHash& hash) {
    // getauxval returns 0 both for a zero word and for a missing entry; clearing errno first lets
    // ENOENT tell the two apart.
    errno = 0;
    const unsigned long hwcap = getauxval(AT_HWCAP);
    if (hwcap == 0 && errno == ENOENT) return false;
    // On 64-bit systems the upper half is dropped.
    const auto word = static_cast<uint32_t>(hwcap);
    return hash.Update(&word, sizeof(word));
}

// Order matters: the cpuinfo lines go in first, then the capability word, which the legacy form
// leaves out.
int HashCpuInfo(unsigned char* pOut, size_t cbOut, bool fLegacy) {
    if (pOut == nullptr || !HashLengthValid(cbOut)) return 0;
    SecretHash hash(cbOut);
    if (!HashCpuInfoLines(hash, !fLegacy)) return 0;
    if (!fLegacy && !HashHardwareCapabilities(hash)) return 0;
    return hash.Final(pOut) ? 1 : 0;
}

using PartFunction = int (*)(unsigned char*, size_t);

// serial part, network part, processor part: 16 bytes each, one after the other.
int DeriveKey(unsigned char* pKey, PartFunction processorPart) {
    if (pKey == nullptr) return 0;
    SecretHash hash(kVaultKeySize);
    SecretBytes part(kVaultPartSize);
    if (!part) return 0;
    for (const PartFunction partFunction : {PartFunction{VaultGetSerialKeyPart}, PartFunction{VaultHashMacAddresses},
                                            processorPart}) {
        // The buffer is reused for each part, so it is wiped before the next part is written and
        // nothing of the previous one remains.
        sodium_memzero(part.data(), part.size());
        if (partFunction(part.data(), part.size()) != 1 || !hash.Update(part.data(), part.size())) return 0;
    }
    return hash.Final(pKey) ? 1 : 0;
}

}  // namespace

namespace updater_detail {

// E.g. " 4" followed by a line end gives 4, while "+4", "4x" and "70000" give 0. Checking after
// each digit stops the count before it can overflow, and "0" itself also gives 0.
unsigned VaultParseInterfaceCount(const char* szText, size_t cbText) {
    std::string_view text(szText, cbText);
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return 0;
    unsigned long count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + static_cast<unsigned long>(c - '0');
        if (count > kMaxInterfaces) return 0;
    }
    return static_cast<unsigned>(count);
}

int VaultHashCpuInfoLegacy(unsigned char* pOut, size_t cbOut) {
    return HashCpuInfo(pOut, cbOut, true);
}

int VaultGetLegacyKey(unsigned char* pKey) {
    return DeriveKey(pKey, VaultHashCpuInfoLegacy);
}

}  // namespace updater_detail

int VaultHashSerialNumber(unsigned char* pOut, size_t cbOut) {
    if (pOut == nullptr || !HashLengthValid(cbOut) || !updater_detail::VaultSodiumReady()) return 0;
    char szSerial[kSerialBufferSize] = {};
    int result = 0;
    // A serial too long for the buffer reads as empty; other programs open
    // this vault with the serial hashed just so.
    if (ZELMSerialNumberGet(szSerial, sizeof(szSerial)) == 0) {
        // Hashed up to the first NUL, or the whole buffer when the serial fills it without one.
        const size_t length = std::string_view(szSerial, sizeof(szSerial)).find('\0');
        result = crypto_generichash(pOut, cbOut, reinterpret_cast<const unsigned char*>(szSerial),
                                    length == std::string_view::npos ? sizeof(szSerial) : length, nullptr, 0) == 0;
    }
    // Wipes the serial from the stack on every path, including a failed read.
    sodium_memzero(szSerial, sizeof(szSerial));
    return result;
}

int VaultGetSerialKeyPart(unsigned char* pOut, size_t cbOut) {
    return HashLengthValid(cbOut) ? VaultHashSerialNumber(pOut, cbOut) : 0;
}

// The same serial hash as the key part, taken at the caller's length.
int VaultGetNonce(unsigned char* pOut, size_t cbOut) {
    return HashLengthValid(cbOut) ? VaultHashSerialNumber(pOut, cbOut) : 0;
}

int VaultHashMacAddresses(unsigned char* pOut, size_t cbOut) {
    if (pOut == nullptr || !HashLengthValid(cbOut)) return 0;
    const unsigned count = ReadInterfaceCount();
    if (count == 0) return 0;
    SecretBytes macs(size_t{count} * kMacBytes);
    if (!macs) return 0;
    platform_detail::FilePtr file = platform_detail::OpenFile(updater_detail::kVaultMacAddressesPath, "r");
    if (!file) return 0;
    LineReader lines(file.get());
    // Only the first count lines are read: extra lines are ignored, and fewer lines or a malformed
    // one fail.
    for (unsigned i = 0; i < count; ++i) {
        if (!lines.Next() || !ParseMacLine(lines.Raw(), macs.data() + size_t{i} * kMacBytes)) return 0;
    }
    // Hashes the raw six-byte addresses in file order, not their text.
    return crypto_generichash(pOut, cbOut, macs.data(), macs.size(), nullptr, 0) == 0 ? 1 : 0;
}

int VaultHashCpuInfo(unsigned char* pOut, size_t cbOut) {
    return HashCpuInfo(pOut, cbOut, false);
}

int VaultGetKey(unsigned char* pKey) {
    return DeriveKey(pKey, VaultHashCpuInfo);
}
