/*
 * Keeps the vault record in one file sealed with libsodium's secretbox, which prepends an
 * authentication tag to the encrypted record. Every operation derives its key and nonce afresh
 * into guarded memory that is wiped on return, so no secret persists between calls. VaultLoad only
 * checks that the file opens under the current key, and VaultLoadLegacy decrypts it with the
 * legacy key into the caller's buffer. VaultFlush seals a record under the current key and
 * replaces the file, and VaultClose resets the file's owner and mode.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "updater/vault.h"
#include "vault/secret.h"
#include "vault/vault_derive.h"

namespace {

using platform_detail::UniqueFd;
using updater_detail::SecretBytes;

static_assert(kVaultFileSize == crypto_secretbox_MACBYTES + kVaultRecordSize);
static_assert(kVaultKeySize == crypto_secretbox_KEYBYTES && kVaultNonceSize == crypto_secretbox_NONCEBYTES);

constexpr mode_t kVaultMode = 0400;

// Separates the read failures so that VaultLoadLegacy can log each in its own way.
enum class VaultRead { kOk, kOpenFailed, kStatFailed, kNotRegular, kBadSize, kShortRead };

// Reads the whole vault file. O_NONBLOCK: a FIFO put in its place is
// refused by the type check instead of waited on.
VaultRead ReadVaultFile(unsigned char (&sealed)[kVaultFileSize]) {
    VaultRead result = VaultRead::kOk;
    errno = 0;
    UniqueFd fd(open(kVaultPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return VaultRead::kOpenFailed;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        result = VaultRead::kStatFailed;
    } else if (!S_ISREG(st.st_mode)) {
        result = VaultRead::kNotRegular;
    } else if (st.st_size != static_cast<off_t>(kVaultFileSize)) {
        result = VaultRead::kBadSize;
    } else {
        size_t got = 0;
        // Reads until the whole size has arrived, retrying on EINTR; end of file or an error stops
        // the loop with a short count.
        while (got < kVaultFileSize) {
            const ssize_t n = read(fd.get(), sealed + got, kVaultFileSize - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != kVaultFileSize) {
            syslog(LOG_ERR, "unable to read the Vault");
            result = VaultRead::kShortRead;
        }
    }
    errno = 0;
    // release() hands the descriptor over so that it is closed once, here; a close failure is only
    // logged, and the result stays as read.
    if (close(fd.release()) != 0) syslog(LOG_CRIT, "unable to load the Vault (close), %s", std::strerror(errno));
    return result;
}

// A key (current or legacy) and the nonce into guarded memory, each with
// its message on failure.
bool DeriveKeyAndNonce(const SecretBytes& key, const SecretBytes& nonce, bool fLegacy) {
    // A failed allocation of the key buffer is reported the same way as a failed derivation.
    if (!key || (fLegacy ? updater_detail::VaultGetLegacyKey(key.data()) : VaultGetKey(key.data())) != 1) {
        syslog(LOG_ERR, fLegacy ? "fail to get legacy key" : "fail to get key");
        return false;
    }
    if (nonce && VaultGetNonce(nonce.data(), nonce.size()) == 1) return true;
    syslog(LOG_ERR, "fail to get nonce");
    return false;
}

// Straight to the descriptor, so that a full disk reads as a failed write.
bool WriteSealed(FILE* out, const unsigned char* sealed) {
    // Loops over partial writes and retries on EINTR; a zero or negative count fails the write.
    size_t done = 0;
    while (done < kVaultFileSize) {
        const ssize_t n = write(fileno(out), sealed + done, kVaultFileSize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

const char* FlushStep(platform::RewriteStatus status) {
    switch (status) {
        case platform::RewriteStatus::kCreateFailed: return "open";
        case platform::RewriteStatus::kContentFailed: return "write";
        case platform::RewriteStatus::kSyncFailed: return "fsync";
        case platform::RewriteStatus::kRenameFailed: return "rename";
        case platform::RewriteStatus::kDone: break;
    }
    return "";
}

}  // namespace

// Does nothing and always reports success.
int VaultOpen() {
    return 1;
}

// Returns 1 only when the file authenticates under the current key; the decrypted record is
// discarded with its guarded buffer.
int VaultLoad() {
    SecretBytes key(kVaultKeySize);
    SecretBytes nonce(kVaultNonceSize);
    if (!DeriveKeyAndNonce(key, nonce, false)) return 0;
    unsigned char sealed[kVaultFileSize] = {};
    if (ReadVaultFile(sealed) != VaultRead::kOk) return 0;
    SecretBytes record(kVaultRecordSize);
    return record &&
           crypto_secretbox_open_easy(record.data(), sealed, sizeof(sealed), nonce.data(), key.data()) == 0;
}

int VaultLoadLegacy(void* pRecord, size_t cbRecord) {
    // The caller's buffer must be exactly the record size, because the record is decrypted
    // straight into it.
    if (pRecord == nullptr || cbRecord != kVaultRecordSize) return 0;
    SecretBytes key(kVaultKeySize);
    SecretBytes nonce(kVaultNonceSize);
    if (!DeriveKeyAndNonce(key, nonce, true)) return 0;
    unsigned char sealed[kVaultFileSize] = {};
    switch (ReadVaultFile(sealed)) {
        case VaultRead::kOk: break;
        case VaultRead::kOpenFailed:
            // ReadVaultFile returns right after the failed open, so errno still holds open's
            // error.
            syslog(LOG_CRIT, "unable to load the Vault (open), %s", std::strerror(errno));
            return 0;
        case VaultRead::kNotRegular: syslog(LOG_CRIT, "invalid Vault: !S_ISREG"); return 0;
        case VaultRead::kBadSize: syslog(LOG_CRIT, "invalid Vault: st_size"); return 0;
        // Nothing is logged here: a stat failure goes unreported, and a short read was already
        // logged inside ReadVaultFile.
        case VaultRead::kStatFailed:
        case VaultRead::kShortRead: return 0;
    }
    if (crypto_secretbox_open_easy(static_cast<unsigned char*>(pRecord), sealed, sizeof(sealed), nonce.data(),
                                   key.data()) != 0) {
        syslog(LOG_ERR, "fail to decrypt vault");
        return 0;
    }
    return 1;
}

int VaultFlush(const void* pRecord, size_t cbRecord) {
    if (pRecord == nullptr || cbRecord != kVaultRecordSize) return 0;
    SecretBytes key(kVaultKeySize);
    SecretBytes nonce(kVaultNonceSize);
    if (!DeriveKeyAndNonce(key, nonce, false)) return 0;
    unsigned char sealed[kVaultFileSize] = {};
    if (crypto_secretbox_easy(sealed, static_cast<const unsigned char*>(pRecord), cbRecord, nonce.data(),
                              key.data()) != 0) {
        syslog(LOG_CRIT, "unable to flush the Vault (encrypt)");
        return 0;
    }
    // A new file renamed over the vault: a failure at any point leaves the
    // old vault whole, and a reader never sees a part of the new one.
    errno = 0;
    // Asks for root as owner and group and mode 0400 on the new file.
    const platform::RewriteStatus status = platform::RewriteFile(
        kVaultPath, platform::FileOwnership{0, 0, kVaultMode}, [&sealed](FILE* out) { return WriteSealed(out, sealed); });
    if (status != platform::RewriteStatus::kDone) {
        syslog(LOG_CRIT, "unable to flush the Vault (%s), %s", FlushStep(status), std::strerror(errno));
        return 0;
    }
    return 1;
}

// Always returns 1; a missing vault passes silently, and other open failures are only logged.
int VaultClose() {
    // Never through a symbolic link: the owner and mode are the vault's own.
    UniqueFd fd(open(kVaultPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) syslog(LOG_ERR, "unable to chown the Vault");
        return 1;
    }
    struct stat st {};
    // The mode is set only after the owner change has succeeded on a regular file.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || fchown(fd.get(), 0, 0) != 0) {
        syslog(LOG_ERR, "unable to chown the Vault");
    } else if (fchmod(fd.get(), kVaultMode) != 0) {
        syslog(LOG_ERR, "unable to chmod the Vault");
    }
    return 1;
}
