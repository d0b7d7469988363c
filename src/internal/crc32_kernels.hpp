// The fast ways of running the MPEG-2 CRC-32 register: slicing over N tables, and folding of
// 16-byte blocks by carry-less multiplication with a Barrett reduction. Every constant is derived
// here at compile time from the polynomial.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crc32.hpp"

#if defined(__x86_64__) || defined(__i386__)
#define SECTAB_CRC32_CARRYLESS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace sectab::detail {

// ---- polynomial arithmetic modulo P = x^32 + 0x04C11DB7 ------------------------------------------
// A 32-bit value stands for the polynomial whose coefficient of x^i is bit i.

// x^k mod P.
constexpr uint32_t x_pow_mod(unsigned k) noexcept {
  uint32_t r = 1;
  for (unsigned i = 0; i < k; ++i) r = (r & 0x80000000U) ? (r << 1) ^ kCrcPolynomial : r << 1;
  return r;
}

// The quotient of x^64 by P, of degree 32: the Barrett constant that turns a 64-bit remainder
// into 32 bits with two multiplications.
constexpr uint64_t x64_div_poly() noexcept {
  constexpr uint64_t full = (uint64_t{1} << 32) | kCrcPolynomial;
  uint64_t rem = 0;
  uint64_t quotient = 0;
  for (int bit = 64; bit >= 0; --bit) {
    rem = (rem << 1) | (bit == 64 ? 1U : 0U);
    quotient <<= 1;
    if (rem & (uint64_t{1} << 32)) {
      rem ^= full;
      quotient |= 1;
    }
  }
  return quotient;
}

static_assert(x_pow_mod(32) == kCrcPolynomial);
static_assert(x_pow_mod(39) == kCrc32Table[0x80]);
static_assert(x64_div_poly() >> 32 == 1);
static_assert(x64_div_poly() == 0x104D101DF); // the published Barrett constant of this polynomial

// ---- slicing ---------------------------------------------------------------------------------------

// Table k gives the register contribution of a byte followed by k zero bytes: entry b is
// b * x^(32 + 8k) mod P, table 0 being the byte-wise table.
template <size_t N> constexpr std::array<std::array<uint32_t, 256>, N> make_slicing_tables() noexcept {
  std::array<std::array<uint32_t, 256>, N> tables{};
  tables[0] = kCrc32Table;
  for (size_t k = 1; k < N; ++k)
    for (size_t b = 0; b < 256; ++b) tables[k][b] = crc32_byte(tables[k - 1][b], 0);
  return tables;
}

// Hidden like the rest of the library: an instantiated variable template is otherwise a unique
// global symbol, exported from the shared library whatever the default visibility.
template <size_t N>
[[gnu::visibility("hidden")]] inline constexpr std::array<std::array<uint32_t, 256>, N>
    kSlicingTables = make_slicing_tables<N>();

static_assert(kSlicingTables<16>[7][1] == x_pow_mod(32 + 8 * 7));
static_assert(kSlicingTables<16>[15][0x80] == x_pow_mod(7 + 32 + 8 * 15));

inline uint32_t load_be32(const uint8_t* p) noexcept {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

template <size_t N> using SlicingTables = std::array<std::array<uint32_t, 256>, N>;

// M bytes into the register at once, M a multiple of 4 and at most N: the register is added to the
// first four, then each byte is looked up in the table of its distance from the end of the step.
template <size_t M, size_t N>
inline uint32_t slice_step(const SlicingTables<N>& t, const uint8_t* p, uint32_t reg) noexcept {
  static_assert(M % 4 == 0 && M >= 4 && M <= N);
  uint32_t next = 0;
  for (size_t word = 0; word < M / 4; ++word) {
    const uint32_t v = load_be32(p + 4 * word) ^ (word == 0 ? reg : 0);
    const size_t top = M - 1 - 4 * word;
    next ^= t[top][v >> 24] ^ t[top - 1][(v >> 16) & 0xFF] ^ t[top - 2][(v >> 8) & 0xFF] ^ t[top - 3][v & 0xFF];
  }
  return next;
}

// Fewer than 2M bytes: one step of M when they are there, then halves down to 4, then bytes.
template <size_t M, size_t N>
inline uint32_t slice_rest(const SlicingTables<N>& t, const uint8_t* p, size_t n, uint32_t reg) noexcept {
  if constexpr (M >= 4) {
    if (n >= M) {
      reg = slice_step<M>(t, p, reg);
      p += M;
      n -= M;
    }
    return slice_rest<M / 2>(t, p, n, reg);
  } else {
    return crc32_bytewise(p, n, reg);
  }
}

// N bytes per step, then the last N - 1 bytes at most in shorter steps.
template <size_t N> inline uint32_t crc32_slicing(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  const SlicingTables<N>& t = kSlicingTables<N>;
  for (; n >= N; p += N, n -= N) reg = slice_step<N>(t, p, reg);
  return slice_rest<N / 2>(t, p, n, reg);
}

// Sixteen tables (16 KiB): faster than eight (8 KiB) at every section size, by a third to three
// quarters from 184 bytes up.
constexpr size_t kSlices = 16;

inline uint32_t crc32_sliced(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  return crc32_slicing<kSlices>(p, n, reg);
}

// ---- carry-less multiplication ------------------------------------------------------------------------
#ifdef SECTAB_CRC32_CARRYLESS

// PCLMULQDQ for the products, PSHUFB (SSSE3, implied by SSE4.1) to put the first byte of a block
// at the top of the register.
#define SECTAB_CARRYLESS_TARGET __attribute__((target("pclmul,sse4.1")))

inline bool cpu_has_carryless() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kPclmulqdq = 1U << 1, kSsse3 = 1U << 9, kSse41 = 1U << 19;
  return (ecx & kPclmulqdq) && (ecx & kSsse3) && (ecx & kSse41);
}

// A block of 16 bytes is the polynomial of degree < 128 whose leading coefficient is the first bit
// of the block. A block F followed by D more bits is worth F * x^D; with F = H * x^64 + L that is
// H * (x^(D+64) mod P) + L * (x^D mod P) modulo P, a value of less than 128 bits again: folding.
// Each pair holds the multiplier of L in the high half and that of H in the low half.
struct CarrylessConstants {
  uint64_t fold_lo, fold_hi;
};
constexpr CarrylessConstants fold_by(unsigned bits) noexcept {
  return {x_pow_mod(bits), x_pow_mod(bits + 64)};
}
constexpr CarrylessConstants kFold512 = fold_by(512); // four blocks ahead: one lane of four
constexpr CarrylessConstants kFold384 = fold_by(384);
constexpr CarrylessConstants kFold256 = fold_by(256);
constexpr CarrylessConstants kFold128 = fold_by(128); // the next block
constexpr uint64_t kX96 = x_pow_mod(96);
constexpr uint64_t kX64 = x_pow_mod(64);
constexpr uint64_t kBarrettQuotient = x64_div_poly();
constexpr uint64_t kPolyFull = (uint64_t{1} << 32) | kCrcPolynomial;

SECTAB_CARRYLESS_TARGET inline __m128i load_block(const uint8_t* p) noexcept {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

SECTAB_CARRYLESS_TARGET inline __m128i fold(__m128i f, CarrylessConstants k) noexcept {
  const __m128i mult = _mm_set_epi64x(static_cast<long long>(k.fold_lo), static_cast<long long>(k.fold_hi));
  return _mm_xor_si128(_mm_clmulepi64_si128(f, mult, 0x01), _mm_clmulepi64_si128(f, mult, 0x10));
}

// Below three blocks the final reduction costs more than the slicing tables take for the whole.
constexpr size_t kCarrylessMinimum = 48;

// Blocks of 16 bytes, four lanes 64 bytes apart while 64 bytes remain, then one; the register of
// the blocks is F * x^32 mod P, reduced 128 to 96 to 64 bits by folding and to 32 by Barrett. The
// last 15 bytes at most go through the slicing tables, and so does a short input.
SECTAB_CARRYLESS_TARGET inline uint32_t crc32_carryless(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  static_assert(kCarrylessMinimum >= 16);
  if (n < kCarrylessMinimum) return crc32_sliced(p, n, reg);
  // Run over n bytes the register is worth reg * x^(8n) in the result: what it adds when it is
  // added to the first four bytes.
  const __m128i preset = _mm_set_epi32(static_cast<int>(reg), 0, 0, 0);
  __m128i f = _mm_xor_si128(load_block(p), preset);
  p += 16;
  n -= 16;
  if (n >= 48) {
    // Four named lanes, not an array, so that they stay in registers.
    __m128i lane0 = f, lane1 = load_block(p), lane2 = load_block(p + 16), lane3 = load_block(p + 32);
    p += 48;
    n -= 48;
    for (; n >= 64; p += 64, n -= 64) {
      lane0 = _mm_xor_si128(fold(lane0, kFold512), load_block(p));
      lane1 = _mm_xor_si128(fold(lane1, kFold512), load_block(p + 16));
      lane2 = _mm_xor_si128(fold(lane2, kFold512), load_block(p + 32));
      lane3 = _mm_xor_si128(fold(lane3, kFold512), load_block(p + 48));
    }
    f = _mm_xor_si128(_mm_xor_si128(fold(lane0, kFold384), fold(lane1, kFold256)),
                      _mm_xor_si128(fold(lane2, kFold128), lane3));
  }
  for (; n >= 16; p += 16, n -= 16) f = _mm_xor_si128(fold(f, kFold128), load_block(p));

  // F * x^32 = H * x^96 + L * x^32: below 96 bits.
  const __m128i reduce = _mm_set_epi64x(static_cast<long long>(kX64), static_cast<long long>(kX96));
  __m128i g = _mm_xor_si128(_mm_clmulepi64_si128(f, reduce, 0x01), _mm_slli_si128(_mm_move_epi64(f), 4));
  // G = T * x^64 + U with T of 32 bits: T * (x^64 mod P) + U, below 64 bits.
  g = _mm_xor_si128(_mm_clmulepi64_si128(g, reduce, 0x11), _mm_move_epi64(g));
  // Barrett: the quotient of G by P is the top 32 bits of (G / x^32) * (x^64 / P); G minus the
  // quotient times P is the register.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kPolyFull), static_cast<long long>(kBarrettQuotient));
  const __m128i quotient = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(g, 32), barrett, 0x00), 32);
  const __m128i product = _mm_clmulepi64_si128(quotient, barrett, 0x10);
  reg = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(g, product)));
  return crc32_sliced(p, n, reg);
}

#endif

} // namespace sectab::detail
