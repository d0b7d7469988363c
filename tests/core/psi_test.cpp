// Section records and the MPEG-2 CRC-32: the exported table, header building, the CRC check with
// its line, release of chains and allocation failures.
#include "psi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"

namespace sectab::test {
namespace {

using Lines = std::vector<std::string>;

struct SectionDeleter {
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
using Section = std::unique_ptr<sectab_psi_section_t, SectionDeleter>;

uint32_t table_crc(std::span<const uint8_t> bytes) {
  uint32_t reg = 0xFFFFFFFF;
  for (uint8_t b : bytes) reg = (reg << 8) ^ sectab_crc32_table[(reg >> 24) ^ b];
  return reg;
}

std::string bad_crc_line(uint32_t reg) {
  char line[80];
  std::snprintf(line, sizeof line, "libsectab error (misc PSI): Bad CRC_32 (0x%08x) !!!", reg);
  return line;
}

TEST(Crc32, CheckValueThroughTheExportedTable) {
  const std::string check = "123456789";
  EXPECT_EQ(table_crc({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x0376E6E7U);
}

TEST(Crc32, KnownEntries) {
  EXPECT_EQ(sectab_crc32_table[0], 0U);
  EXPECT_EQ(sectab_crc32_table[1], 0x04C11DB7U);
  EXPECT_EQ(sectab_crc32_table[255], 0xB1F740B4U);
}

// One byte b from the preset gives (0xFFFFFF00) ^ table[0xFF ^ b], so the bit-by-bit CRC of each
// single byte yields every entry independently.
TEST(Crc32, EveryEntryMatchesTheBitwiseDefinition) {
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    EXPECT_EQ(sectab_crc32_table[0xFF ^ b], reference_crc32({&byte, 1}) ^ 0xFFFFFF00U) << "entry " << (0xFF ^ b);
  }
}

// A section record with its fields set and `payload` in place, ready for BuildPSISection.
Section ready_section(bool long_form, const Bytes& payload) {
  Section s(sectab_NewPSISection(1024));
  if (!s) return s;
  s->i_table_id = 0x42;
  s->b_syntax_indicator = long_form ? 1 : 0;
  s->b_private_indicator = 0;
  s->i_extension = 0xABCD;
  s->i_version = 3;
  s->b_current_next = 1;
  s->i_number = 1;
  s->i_last_number = 2;
  s->p_payload_start = s->p_data + (long_form ? 8 : 3);
  std::copy(payload.begin(), payload.end(), s->p_payload_start);
  s->p_payload_end = s->p_payload_start + payload.size();
  s->i_length = static_cast<uint16_t>(payload.size() + (long_form ? 9 : 0));
  s->p_next = nullptr;
  return s;
}

TEST(BuildPSISection, LongFormMatchesAnIndependentBuild) {
  const Bytes payload = {0x10, 0x20, 0x30, 0x40};
  Section s = ready_section(true, payload);
  ASSERT_NE(s, nullptr);
  uint8_t* const end = s->p_payload_end;
  sectab_BuildPSISection(s.get());
  const Bytes expected =
      SectionBuilder::long_form(0x42).extension(0xABCD).version(3).number(1).last_number(2).payload(payload).bytes();
  EXPECT_EQ(Bytes(s->p_data, s->p_data + expected.size()), expected);
  EXPECT_EQ(s->p_payload_end, end) << "p_payload_end keeps pointing at the CRC_32";
  EXPECT_EQ(s->i_crc, reference_crc32(Bytes(expected.begin(), expected.end() - 4)));
  StderrCapture cap;
  EXPECT_EQ(sectab_ValidPSISection(s.get()), 1);
  EXPECT_EQ(cap.lines(), Lines{});
}

TEST(BuildPSISection, HeaderBytes) {
  Section s = ready_section(true, {});
  ASSERT_NE(s, nullptr);
  s->i_length = 13;
  sectab_BuildPSISection(s.get());
  EXPECT_EQ(s->p_data[1], 0xB0);
  EXPECT_EQ(s->p_data[2], 0x0D);
  EXPECT_EQ(s->p_data[5], 0xC7);  // version 3, current_next 1

  // Any non-zero flag sets its bit; the version is written modulo 32 and the length to 12 bits.
  s->b_syntax_indicator = 0x80;
  s->b_private_indicator = 7;
  s->i_version = 35;
  s->b_current_next = 2;
  s->i_length = 0x1234;
  sectab_BuildPSISection(s.get());
  EXPECT_EQ(s->p_data[1], 0xF2);
  EXPECT_EQ(s->p_data[2], 0x34);
  EXPECT_EQ(s->p_data[5], 0xC7);
  s->b_current_next = 0;
  s->i_version = 0;
  sectab_BuildPSISection(s.get());
  EXPECT_EQ(s->p_data[5], 0xC0);
}

TEST(BuildPSISection, ShortFormWritesThreeBytesAndNoCrc) {
  Section s = ready_section(false, {0xAA, 0xBB});
  ASSERT_NE(s, nullptr);
  s->i_crc = 0x12345678;
  uint8_t* const end = s->p_payload_end;
  end[0] = end[1] = end[2] = end[3] = 0xEE;
  s->b_private_indicator = 1;
  sectab_BuildPSISection(s.get());
  EXPECT_EQ(Bytes(s->p_data, s->p_data + 9), (Bytes{0x42, 0x70, 0x02, 0xAA, 0xBB, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(s->i_crc, 0x12345678U);
  EXPECT_EQ(s->p_payload_end, end);
}

// A record over `bytes` as the reassembler leaves it for the check: p_payload_end at the CRC_32.
Section received(const Bytes& bytes, bool long_form) {
  Section s(sectab_NewPSISection(static_cast<int>(bytes.size())));
  if (!s) return s;
  std::copy(bytes.begin(), bytes.end(), s->p_data);
  s->b_syntax_indicator = long_form ? 0x80 : 0;
  s->p_payload_end = s->p_data + bytes.size() - (long_form ? 4 : 0);
  return s;
}

TEST(ValidPSISection, EverySingleByteChangeIsCaught) {
  const Bytes good = SectionBuilder::long_form(0x02).extension(7).payload({1, 2, 3, 4, 5}).bytes();
  for (size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes bad = good;
    bad[i] ^= 0x10;
    Section s = received(bad, true);
    ASSERT_NE(s, nullptr);
    StderrCapture cap;
    EXPECT_EQ(sectab_ValidPSISection(s.get()), 0);
    // The value shown is the final register over the whole section, not the CRC_32 it carries.
    EXPECT_EQ(cap.lines(), Lines{bad_crc_line(reference_crc32(bad))});
  }
}

TEST(ValidPSISection, ShortFormPassesWhateverItsBytes) {
  Section s = received(Bytes{0x70, 0x70, 0x04, 0xDE, 0xAD, 0xBE, 0xEF}, false);
  ASSERT_NE(s, nullptr);
  StderrCapture cap;
  EXPECT_EQ(sectab_ValidPSISection(s.get()), 1);
  EXPECT_EQ(sectab_ValidPSISection(nullptr), 0);
  EXPECT_EQ(cap.lines(), Lines{});
}

TEST(NewPSISection, SetsOnlyTheBufferFields) {
  Section s(sectab_NewPSISection(1024));
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->p_data, nullptr);
  EXPECT_EQ(s->p_payload_end, s->p_data);
  EXPECT_EQ(s->p_next, nullptr);
  s->p_data[1023] = 0;  // the whole capacity is there (the sanitizer checks)
  Section empty(sectab_NewPSISection(0));
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty->p_data, nullptr);
  EXPECT_EQ(sectab_NewPSISection(-1), nullptr);
}

TEST(NewPSISection, AllocationFailureLeavesNothing) {
  const size_t runs = for_each_allocation_failure([](const AllocFailure& fail) {
    Section s(sectab_NewPSISection(1024));
    EXPECT_EQ(s == nullptr, fail.triggered());
  });
  EXPECT_EQ(runs, 2U);  // the record, then its buffer
}

TEST(DeletePSISections, NullAndAChainOfThree) {
  sectab_DeletePSISections(nullptr);
  sectab_psi_section_t* head = sectab_NewPSISection(16);
  ASSERT_NE(head, nullptr);
  head->p_next = sectab_NewPSISection(32);
  ASSERT_NE(head->p_next, nullptr);
  head->p_next->p_next = sectab_NewPSISection(1024);
  ASSERT_NE(head->p_next->p_next, nullptr);
  // All three records and buffers go; the leak checker of the sanitizer build sees any left over.
  sectab_DeletePSISections(head);
}

}  // namespace
}  // namespace sectab::test
