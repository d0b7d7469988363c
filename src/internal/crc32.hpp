// MPEG-2 CRC-32 (ISO/IEC 13818-1, Annex A): polynomial 0x04C11DB7 taken most significant bit first,
// register preset 0xFFFFFFFF, no final inversion. The 256-entry table and its byte step define the
// register; the faster methods (crc32_kernels.hpp) give the same register for every input.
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

// One byte into the register: one table lookup, two shifts, two exclusive-ors.
constexpr uint32_t crc32_byte(uint32_t reg, uint8_t byte) noexcept {
  return (reg << 8) ^ kCrc32Table[(reg >> 24) ^ byte];
}

// The register run byte by byte over [p, p + n) from `reg`.
constexpr uint32_t crc32_bytewise(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  for (size_t i = 0; i < n; ++i) reg = crc32_byte(reg, p[i]);
  return reg;
}

// The ways of running the register, all with the same result: slicing (sixteen bytes per step
// through sixteen tables, on any CPU) and carry-less multiplication (16-byte blocks, x86 with
// PCLMULQDQ and SSE4.1).
enum class Crc32Method { kSlicing, kCarryless };

// The CRC entry point of the library: runs the register over [p, p + n) from `reg`. Over a whole
// long section, CRC_32 included, a correct section leaves 0. The method is the fastest the CPU has,
// chosen on the first call; any thread may call it at any time.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t reg = kCrcPreset) noexcept;

// The method crc32 uses (choosing it if no call has yet).
Crc32Method crc32_method() noexcept;

// Makes crc32 use `method` from now on, so that tests reach the slicing path on any CPU. False,
// with nothing changed, when the CPU lacks the method.
bool use_crc32_method(Crc32Method method) noexcept;

} // namespace sectab::detail
