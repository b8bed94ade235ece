#include "vault/secret.h"

#include <type_traits>

namespace updater_detail {

// Guarded memory sits at the end of its page: only a size that is a
// multiple of the state's alignment keeps the state aligned.
static_assert(sizeof(crypto_generichash_state) % alignof(crypto_generichash_state) == 0);
static_assert(std::is_trivially_destructible_v<crypto_generichash_state>);

bool VaultSodiumReady() {
    return sodium_init() >= 0;
}

SecretBytes::SecretBytes(size_t size) noexcept {
    if (!VaultSodiumReady()) return;
    data_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (data_ == nullptr) return;
    size_ = size;
    sodium_memzero(data_, size_);
}

SecretBytes::~SecretBytes() {
    sodium_free(data_);
}

SecretHash::SecretHash(size_t outLength) noexcept : state_(sizeof(crypto_generichash_state)), outLength_(outLength) {
    ok_ = state_ && crypto_generichash_init(State(), nullptr, 0, outLength) == 0;
}

crypto_generichash_state* SecretHash::State() const noexcept {
    return reinterpret_cast<crypto_generichash_state*>(state_.data());
}

bool SecretHash::Update(const void* data, size_t size) noexcept {
    ok_ = ok_ && crypto_generichash_update(State(), static_cast<const unsigned char*>(data), size) == 0;
    return ok_;
}

bool SecretHash::Final(unsigned char* out) noexcept {
    ok_ = ok_ && crypto_generichash_final(State(), out, outLength_) == 0;
    return ok_;
}

}  // namespace updater_detail
