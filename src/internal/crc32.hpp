// MPEG-2 CRC-32 (ISO/IEC 13818-1, Annex A): table built at compile time, byte-wise register update.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sectab::detail {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7;
constexpr uint32_t kCrcPreset = 0xFFFFFFFF;

constexpr std::array<uint32_t, 256> make_crc32_table() noexcept {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i << 24;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000U) ? (reg << 1) ^ kCrcPolynomial : reg << 1;
    table[i] = reg;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kCrc32Table = make_crc32_table();
static_assert(kCrc32Table[0] == 0);
static_assert(kCrc32Table[1] == 0x04C11DB7);
static_assert(kCrc32Table[255] == 0xB1F740B4);

// Runs the register over [p, p + n) from `reg`; over a whole long section, CRC_32 included, a
// correct section leaves 0.
inline uint32_t crc32(const uint8_t* p, size_t n, uint32_t reg = kCrcPreset) noexcept {
  for (size_t i = 0; i < n; ++i) reg = (reg << 8) ^ kCrc32Table[(reg >> 24) ^ p[i]];
  return reg;
}

}  // namespace sectab::detail
