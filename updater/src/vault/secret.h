// Secrets of the key vault (keys, nonces, their parts, hash states and
// decrypted records) live only in guarded memory: pages of their own,
// locked out of swap, fenced by guard pages and wiped when released.
#pragma once

#include <sodium.h>

#include <cstddef>

namespace updater_detail {

// libsodium ready for use (sodium_malloc aborts before it is).
bool VaultSodiumReady();

// Zero-filled guarded bytes, released (and wiped) with the owner.
class SecretBytes {
public:
    explicit SecretBytes(size_t size) noexcept;
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    explicit operator bool() const noexcept { return data_ != nullptr; }
    unsigned char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// A streamed BLAKE2b hash without key whose state lives in guarded memory.
// Once a step fails every later one does.
class SecretHash {
public:
    explicit SecretHash(size_t outLength) noexcept;
    SecretHash(const SecretHash&) = delete;
    SecretHash& operator=(const SecretHash&) = delete;

    bool Update(const void* data, size_t size) noexcept;
    bool Final(unsigned char* out) noexcept;

private:
    crypto_generichash_state* State() const noexcept;

    SecretBytes state_;
    size_t outLength_;
    bool ok_ = false;
};

}  // namespace updater_detail
