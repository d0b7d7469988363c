// The CRC-32 methods against the byte-wise table step: every length up to 4096 at several
// alignments, from the preset and from other registers; the method chosen and the forced fallback.
#include "internal/crc32.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "internal/crc32_kernels.hpp"
#include "internal/section_chain.hpp"
#include "psi.h"
#include "support/stderr_capture.hpp"

namespace sectab::detail {
namespace {

using Crc32Fn = uint32_t (*)(const uint8_t*, size_t, uint32_t) noexcept;

struct NamedMethod {
  const char* name;
  Crc32Fn fn;
};

uint32_t entry_point(const uint8_t* p, size_t n, uint32_t reg) noexcept {
  return crc32(p, n, reg);
}

// Every method this CPU can run, each kernel by itself and through the entry point.
std::vector<NamedMethod> methods() {
  std::vector<NamedMethod> all = {
      {"slicing by 8", crc32_slicing<8>}, {"slicing by 16", crc32_slicing<16>}, {"entry point", entry_point}};
#ifdef SECTAB_CRC32_CARRYLESS
  if (cpu_has_carryless()) all.push_back({"carry-less", crc32_carryless});
#endif
  return all;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

// Restores the automatic choice, whatever a test forced.
struct MethodRestore {
  Crc32Method saved = crc32_method();
  ~MethodRestore() { use_crc32_method(saved); }
};

constexpr size_t kMaxLength = 4096;
constexpr size_t kAlignments[] = {0, 1, 3, 8, 13};

// Each length n up to `max_length` against the byte-wise register over the same n bytes, which one
// pass extends byte by byte: the reference for every length costs one step.
void expect_every_length(const NamedMethod& m, uint32_t preset, uint32_t seed, size_t max_length = kMaxLength) {
  const std::vector<uint8_t> buffer = random_bytes(max_length + 16, seed);
  for (size_t align : kAlignments) {
    const uint8_t* data = buffer.data() + align;
    uint32_t reference = preset;
    for (size_t n = 0; n <= max_length; ++n) {
      ASSERT_EQ(m.fn(data, n, preset), reference)
          << m.name << ", length " << n << ", offset " << align << ", preset " << std::hex << preset;
      if (n < max_length) reference = crc32_byte(reference, data[n]);
    }
  }
}

TEST(Crc32Methods, CheckValue) {
  const char* check = "123456789";
  for (const NamedMethod& m : methods())
    EXPECT_EQ(m.fn(reinterpret_cast<const uint8_t*>(check), 9, kCrcPreset), 0x0376E6E7U) << m.name;
  // Long enough for the blocks, the lanes and the tail: the check string 30 times over.
  std::string repeated;
  for (int i = 0; i < 30; ++i) repeated += check;
  const auto* bytes = reinterpret_cast<const uint8_t*>(repeated.data());
  const uint32_t reference = crc32_bytewise(bytes, repeated.size(), kCrcPreset);
  for (const NamedMethod& m : methods()) EXPECT_EQ(m.fn(bytes, repeated.size(), kCrcPreset), reference) << m.name;
}

TEST(Crc32Methods, EveryLengthAndAlignmentFromThePreset) {
  for (const NamedMethod& m : methods()) expect_every_length(m, kCrcPreset, 1);
}

// The register carried in from earlier bytes goes into the first block: other presets, 0 among
// them, over the lengths that reach the lanes, the single blocks and the tail.
TEST(Crc32Methods, EveryLengthFromOtherRegisters) {
  constexpr size_t kPastTheLanes = 300;
  for (const NamedMethod& m : methods()) {
    expect_every_length(m, 0, 2, kPastTheLanes);
    expect_every_length(m, 0x80000001U, 3, kPastTheLanes);
    expect_every_length(m, 0x12345678U, 4, kPastTheLanes);
  }
}

// Random lengths and contents, each from a random register, across the lane boundaries.
TEST(Crc32Methods, RandomInputs) {
  std::mt19937 gen(5);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = gen() % (kMaxLength + 1);
    const size_t align = gen() % 16;
    const uint32_t preset = static_cast<uint32_t>(gen());
    const std::vector<uint8_t> buffer = random_bytes(n + align, static_cast<uint32_t>(gen()));
    const uint8_t* data = buffer.data() + align;
    const uint32_t reference = crc32_bytewise(data, n, preset);
    for (const NamedMethod& m : methods()) ASSERT_EQ(m.fn(data, n, preset), reference) << m.name << ", length " << n;
  }
}

// The register ends at 0 over bytes followed by their own CRC: the rule of the section check.
TEST(Crc32Methods, ZeroOverBytesAndTheirCrc) {
  for (size_t n : {0, 5, 16, 60, 64, 183, 1020, 4092}) {
    std::vector<uint8_t> bytes = random_bytes(n, static_cast<uint32_t>(n));
    const uint32_t crc = crc32(bytes.data(), n);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(crc >> shift));
    for (const NamedMethod& m : methods()) EXPECT_EQ(m.fn(bytes.data(), bytes.size(), kCrcPreset), 0U) << m.name;
  }
}

TEST(Crc32Dispatch, ChoosesCarrylessWhereTheCpuHasIt) {
#ifdef SECTAB_CRC32_CARRYLESS
  const bool has = cpu_has_carryless();
#else
  const bool has = false;
#endif
  EXPECT_EQ(crc32_method(), has ? Crc32Method::kCarryless : Crc32Method::kSlicing);
}

// The fallback, forced: the entry point and the section check and build run on the tables.
TEST(Crc32Dispatch, ForcedSlicingPath) {
  const MethodRestore restore;
  ASSERT_TRUE(use_crc32_method(Crc32Method::kSlicing));
  EXPECT_EQ(crc32_method(), Crc32Method::kSlicing);
  expect_every_length({"forced slicing", entry_point}, kCrcPreset, 6, 300);

  // A whole 1024-byte section, built and checked through the section functions.
  SectionChain chain({0x42, true, true, 0x1234, 3, 1});
  ASSERT_TRUE(chain.open());
  const std::vector<uint8_t> payload = random_bytes(chain.payload().remaining(), 7);
  chain.payload().bytes(payload);
  sectab_psi_section_t* s = chain.release();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->i_crc, crc32_bytewise(s->p_data, SectionChain::kLongHeaderSize + payload.size(), kCrcPreset));
  EXPECT_EQ(sectab_ValidPSISection(s), 1);
  s->p_data[500] ^= 0x01;
  test::StderrCapture cap;
  EXPECT_EQ(sectab_ValidPSISection(s), 0);
  EXPECT_EQ(cap.lines().size(), 1U);
  sectab_DeletePSISections(s);
}

TEST(Crc32Dispatch, CarrylessOnlyWhereTheCpuHasIt) {
  const MethodRestore restore;
#ifdef SECTAB_CRC32_CARRYLESS
  EXPECT_EQ(use_crc32_method(Crc32Method::kCarryless), cpu_has_carryless());
#else
  EXPECT_FALSE(use_crc32_method(Crc32Method::kCarryless));
  EXPECT_EQ(crc32_method(), Crc32Method::kSlicing);
#endif
}

} // namespace
} // namespace sectab::detail
