// The two CRC-32 flavours the appliance's checksum program prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

namespace crc_detail {

constexpr std::array<uint32_t, 256> ReflectedTable(uint32_t poly) {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> ForwardTable(uint32_t poly) {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ poly : c << 1;
        table[i] = c;
    }
    return table;
}

inline constexpr auto kIsoTable = ReflectedTable(0xEDB88320u);
inline constexpr auto kPosixTable = ForwardTable(0x04C11DB7u);

}  // namespace crc_detail

// ISO 8802-3 CRC-32 (Ethernet, zlib): reflected, initial value and final
// complement all ones. "cksum -o 3" prints it.
class IsoCrc32 {
public:
    void Update(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) state_ = crc_detail::kIsoTable[(state_ ^ p[i]) & 0xFF] ^ (state_ >> 8);
    }
    uint32_t Value() const { return state_ ^ 0xFFFFFFFFu; }

private:
    uint32_t state_ = 0xFFFFFFFFu;
};

// The POSIX cksum CRC: most significant bit first from 0, then the length
// in as few bytes as it needs (least significant first), complemented.
class PosixCrc32 {
public:
    void Update(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) Add(p[i]);
    }
    uint32_t Value(uint64_t length) const {
        PosixCrc32 tail = *this;
        for (; length != 0; length >>= 8) tail.Add(static_cast<unsigned char>(length & 0xFF));
        return ~tail.state_;
    }

private:
    void Add(unsigned char byte) { state_ = (state_ << 8) ^ crc_detail::kPosixTable[((state_ >> 24) ^ byte) & 0xFF]; }
    uint32_t state_ = 0;
};

}  // namespace sim
