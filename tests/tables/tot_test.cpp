// Time and date and time offset tables: delivery on a demultiplexer (the time as sent, the TDT
// length test, the TOT's CRC_32, refused sections), the TOT descriptor loop, the generator's
// bytes, round trips, allocation failures and the time stream.
#include "tables/tot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/demux_client.hpp"
#include "support/descriptor_values.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"
#include "tables/single_section.hpp"

namespace {

using namespace sectab::test;
using sectab::test::wire;

constexpr uint16_t kTimePid = 0x0014;
constexpr uint8_t kTdt = 0x70;
constexpr uint8_t kTot = 0x73;
// 2018-12-18 12:45:30: MJD 0xE466, then the BCD digits 1, 2, 4, 5, 3, 0.
constexpr uint64_t kTime = 0xE466124530;
const Bytes kTdtSection{0x70, 0x70, 0x05, 0xE4, 0x66, 0x12, 0x45, 0x30};

std::string line(const std::string& text) {
  return "libsectab error (TDT/TOT decoder): " + text;
}
std::string bad_crc_line(const Bytes& section) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Bad CRC_32 (0x%08x) !!!", reference_crc32(section));
  return line(buf);
}

struct Tot {
  uint64_t utc_time;
  std::vector<Dr> descriptors;
  bool operator==(const Tot&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tot& t) {
  os << "tot(0x" << std::hex << t.utc_time << std::dec << ":";
  for (const Dr& d : t.descriptors) os << " " << d;
  return os << ")";
}
Tot view(const sectab_tot_t& t) {
  return {t.i_utc_time, values(t.p_first_descriptor)};
}

Bytes time_bytes(uint64_t t) {
  return {static_cast<uint8_t>(t >> 32), static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
          static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)};
}
// A TOT whose descriptors_loop_length is that of `loop` unless given.
Bytes tot_section(const Bytes& loop, std::optional<uint16_t> loop_length = {}, uint64_t time = kTime,
                  bool corrupt = false) {
  const uint16_t l = loop_length.value_or(static_cast<uint16_t>(loop.size()));
  return crc_section(kTot, true,
                     join({time_bytes(time), {static_cast<uint8_t>(0xF0 | l >> 8), static_cast<uint8_t>(l)}, loop}),
                     corrupt);
}

// A local time offset descriptor of one region.
const Dr kOffset{0x58, {'D', 'E', 'U', 0x02, 0x01, 0x00, 0xE4, 0x66, 0x01, 0x00, 0x00, 0x02, 0x00}};
const Dr kStuffing{0x42, {0x01, 0x02, 0x03}};

class TotDecoder : public SubtableDecoderTest<sectab_tot_t, Tot, view, sectab_EmptyTOT> {
protected:
  TotDecoder() : SubtableDecoderTest(kTimePid, sectab_AttachTOT) {}
};

TEST_F(TotDecoder, DeliversTheTdtWithItsTimeAsSent) {
  EXPECT_EQ(push(kTdtSection), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, kTdt, 0}}));
  EXPECT_EQ(tables_, (std::vector<Tot>{{kTime, {}}}));
}

TEST_F(TotDecoder, DeliversTheTotWithItsDescriptors) {
  EXPECT_EQ(push(tot_section(wire({kOffset, kStuffing}), {}, 0xC0791A2B3C)), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, kTot, 0}}));
  EXPECT_EQ(tables_, (std::vector<Tot>{{0xC0791A2B3C, {kOffset, kStuffing}}}));
}

// The time is read from the first five payload bytes before the length test, which reports the
// section without dropping it.
TEST_F(TotDecoder, ATdtOfAnotherLengthIsReportedAndDelivered) {
  const Bytes six =
      SectionBuilder::short_form(kTdt).private_indicator(true).payload(join({time_bytes(kTime), {0x00}})).bytes();
  EXPECT_EQ(push(six), Lines{line("TDT has an invalid payload size (6 bytes) !!!")});
  EXPECT_EQ(tables_, (std::vector<Tot>{{kTime, {}}}));
}

TEST_F(TotDecoder, ATotWithABadCrcIsReportedAndDeliveredWithoutDescriptors) {
  const Bytes section = tot_section(wire({kOffset}), {}, kTime, true);
  EXPECT_EQ(push(section), Lines{bad_crc_line(section)});
  EXPECT_EQ(tables_, (std::vector<Tot>{{kTime, {}}}));
}

class TotDecoderRefuses : public TotDecoder, public ::testing::WithParamInterface<Refused> {};

TEST_P(TotDecoderRefuses, WritesTheLineAndDeliversNothing) {
  EXPECT_EQ(push(GetParam().section), Lines{GetParam().line});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(kTdtSection), Lines{});
  EXPECT_EQ(tables_, (std::vector<Tot>{{kTime, {}}}));
}

// A payload of fewer than five bytes holds no UTC_time: there is no table to deliver.
const Refused kRefused[] = {
    {"LongFormTdt", SectionBuilder::long_form(kTdt).payload(time_bytes(kTime)).bytes(),
     line("invalid section (section_syntax_indicator != 0)")},
    {"TdtOfFourBytes", SectionBuilder::short_form(kTdt).payload({0xE4, 0x66, 0x12, 0x45}).bytes(),
     line("invalid section (payload of 4 bytes, 5 needed)")},
    {"EmptyTot", SectionBuilder::short_form(kTot).bytes(), line("invalid section (payload of 0 bytes, 5 needed)")},
};
INSTANTIATE_TEST_SUITE_P(Cases, TotDecoderRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& p) { return p.param.name; });

// The decoder stops at the first header test that fails: a long-form section of another table
// writes the table_id line only.
TEST_F(TotDecoder, AnotherTableIdIsRefusedWithOneLine) {
  ASSERT_EQ(attach(kTdt, 0), 0);
  forward_pair(h_, 0x71, 0, kTdt, 0);
  EXPECT_EQ(push({SectionBuilder::short_form(0x71).payload(time_bytes(kTime)).bytes(),
                  SectionBuilder::long_form(0x71).payload(time_bytes(kTime)).bytes()}),
            (Lines{line("invalid section (table_id == 0x71)"), line("invalid section (table_id == 0x71)")}));
  EXPECT_TRUE(tables_.empty());
}

// ---- the descriptor loop (sectab_DecodeTOTSections on records that end with the section) ---------

Tot decode(const Bytes& section) {
  return decode_one<sectab_tot_t, Tot, view, sectab_EmptyTOT>(
      section, [](sectab_tot_t* t) { sectab_InitTOT(t, 0); }, sectab_DecodeTOTSections);
}

struct LoopCase {
  const char* name;
  Bytes loop;
  std::optional<uint16_t> loop_length; // descriptors_loop_length, when not the size of `loop`
  std::vector<Dr> descriptors;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class TotLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(TotLoop, DecodesTheDescriptorsThatEndInsideTheLoop) {
  const LoopCase& c = GetParam();
  EXPECT_EQ(decode(tot_section(c.loop, c.loop_length)), (Tot{kTime, c.descriptors}));
}

const LoopCase kLoopCases[] = {
    {"Empty", {}, {}, {}},
    {"OneLocalTimeOffset", wire({kOffset}), {}, {kOffset}},
    {"TwoInWireOrder", wire({kStuffing, kOffset}), {}, {kStuffing, kOffset}},
    // The loop is read while five of its bytes remain: a descriptor of 0 to 2 data bytes that
    // starts in the last four is not read, one of 3 is.
    {"LastDescriptorOfNoDataIsNotRead", wire({kOffset, {0x42, {}}}), {}, {kOffset}},
    {"LastDescriptorOfOneByteIsNotRead", wire({kOffset, {0x42, {0x01}}}), {}, {kOffset}},
    {"LastDescriptorOfTwoBytesIsNotRead", wire({kOffset, {0x42, {0x01, 0x02}}}), {}, {kOffset}},
    {"LastDescriptorOfThreeBytesIsRead", wire({kOffset, kStuffing}), {}, {kOffset, kStuffing}},
    // A descriptor is taken only when it ends inside its loop, even where the section goes on.
    {"DescriptorOverrunningTheLoopIntoTheCrc",
     {0x58, 0x0F, 'D', 'E', 'U', 0x02, 0x01, 0x00, 0xE4, 0x66, 0x01, 0x00, 0x00, 0x02, 0x00},
     {},
     {}},
    {"DescriptorOverrunningTheLoopIntoMoreBytes", {0x42, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05}, uint16_t{6}, {}},
    // A loop declared past the section ends before the CRC_32, which is never descriptor data.
    {"LoopLengthPastTheSectionEndsBeforeTheCrc", wire({kOffset}), uint16_t{0xFFF}, {kOffset}},
    {"DescriptorReachingIntoTheCrcIsNotRead", {0x42, 0x05, 0x01, 0x02, 0x03}, uint16_t{0xFFF}, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, TotLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

// A TDT section carries no loop, and a TOT too short for its loop length gives its time alone.
TEST(TotDecode, SectionsWithoutALoopGiveTheTimeAlone) {
  EXPECT_EQ(decode(kTdtSection), (Tot{kTime, {}}));
  EXPECT_EQ(decode(crc_section(kTot, true, time_bytes(kTime))), (Tot{kTime, {}}));
}

// ---- the generator -------------------------------------------------------------------------------

struct Generation {
  Generated g;
  uint32_t crc;
};

// Fills a record with the Init and Add functions, generates it and empties it. `crc` is the
// record's i_crc afterwards, set to 0xDEADBEEF before.
Generation generate(const Tot& t) {
  sectab_tot_t r;
  r.i_crc = 0xDEADBEEF;
  sectab_InitTOT(&r, t.utc_time);
  for (const Dr& d : t.descriptors)
    EXPECT_NE(sectab_TOTAddDescriptor(&r, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  Generation out;
  StderrCapture cap;
  sectab_psi_section_t* s = sectab_GenTOTSections(&r);
  out.g = {chain_bytes(s), cap.lines()};
  out.crc = r.i_crc;
  if (s != nullptr) {
    EXPECT_EQ(s->p_next, nullptr);
  }
  sectab_DeletePSISections(s);
  sectab_EmptyTOT(&r);
  return out;
}

// Bits 63-40 of the record's time are not sent; a TDT leaves i_crc alone.
TEST(GenTot, ARecordWithoutDescriptorsIsAnEightByteTdt) {
  const Generation out = generate({0xFFFFFF0000000000 | kTime, {}});
  EXPECT_EQ(out.g.lines, Lines{});
  EXPECT_EQ(out.g.sections, std::vector<Bytes>{kTdtSection});
  EXPECT_EQ(out.crc, 0xDEADBEEFU);
}

TEST(GenTot, ATotOfOneLocalTimeOffsetIs29Bytes) {
  const Generation out = generate({kTime, {kOffset}});
  EXPECT_EQ(out.g.lines, Lines{});
  Bytes expected = join({{0x73, 0x70, 0x1A}, time_bytes(kTime), {0xF0, 0x0F}, wire({kOffset})});
  append_crc32(expected);
  ASSERT_EQ(expected.size(), 29U);
  EXPECT_EQ(out.g.sections, std::vector<Bytes>{expected});
  EXPECT_EQ(out.crc,
            uint32_t{expected[25]} << 24 | uint32_t{expected[26]} << 16 | uint32_t{expected[27]} << 8 | expected[28]);
}

TEST(GenTot, ALoopOfMoreThan255BytesPutsItsHighBitsInByte8) {
  const Generation out = generate({kTime, {filled(0x58, 255), filled(0x58, 255)}});
  ASSERT_EQ(out.g.sections.size(), 1U);
  const Bytes& s = out.g.sections[0];
  EXPECT_EQ((Bytes{s[1], s[2], s[8], s[9]}), (Bytes{0x72, 0x0D, 0xF2, 0x02}));
}

// Descriptors totalling 4082 bytes fill the 4096 bytes exactly.
std::vector<Dr> filling_4096() {
  std::vector<Dr> d(15, filled(0x58, 255));
  d.push_back(filled(0x42, 225));
  return d;
}

struct GenCase {
  const char* name;
  Tot record;
  Tot carried; // what the section carries
  size_t size;
  bool overflow; // the "does not fit" line is expected
};
void PrintTo(const GenCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<GenCase> gen_cases() {
  std::vector<Dr> over = filling_4096();
  over.push_back({0x42, {}});
  over.push_back(kOffset);
  return {
      {"Tdt", {kTime, {}}, {kTime, {}}, 8, false},
      {"Tot", {kTime, {kOffset, kStuffing}}, {kTime, {kOffset, kStuffing}}, 14 + 15 + 5, false},
      {"TotFillingTheSection", {kTime, filling_4096()}, {kTime, filling_4096()}, 4096, false},
      // The line is written once; the descriptor that does not fit and all after it are left out.
      {"TotOverflowingTheSection", {kTime, over}, {kTime, filling_4096()}, 4096, true},
  };
}

class TotGeneration : public TotDecoder, public ::testing::WithParamInterface<GenCase> {};

TEST_P(TotGeneration, WritesOneSectionThatRoundTrips) {
  const GenCase& c = GetParam();
  const Generation out = generate(c.record);
  EXPECT_EQ(out.g.lines,
            c.overflow
                ? Lines{"libsectab error (TDT/TOT generator): TOT does not fit into one section as it ought to be !!!"}
                : Lines{});
  ASSERT_EQ(out.g.sections.size(), 1U);
  EXPECT_EQ(out.g.sections[0].size(), c.size);
  EXPECT_EQ(push(out.g.sections), Lines{});
  EXPECT_EQ(tables_, std::vector<Tot>{c.carried});
}

INSTANTIATE_TEST_SUITE_P(Cases, TotGeneration, ::testing::ValuesIn(gen_cases()),
                         [](const ::testing::TestParamInfo<GenCase>& p) { return p.param.name; });

// ---- records and allocation failures -------------------------------------------------------------

TEST(TotRecord, GenerateOutOfMemoryReturnsNull) {
  for (const bool tot : {false, true}) {
    sectab_tot_t t;
    sectab_InitTOT(&t, kTime);
    if (tot) {
      ASSERT_NE(sectab_TOTAddDescriptor(&t, kOffset.tag, 13, kOffset.data.data()), nullptr);
    }
    const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
      sectab_psi_section_t* s = sectab_GenTOTSections(&t);
      EXPECT_EQ(s == nullptr, fail.triggered());
      sectab_DeletePSISections(s);
    });
    EXPECT_EQ(runs, 2U); // the section's record and its buffer
    sectab_EmptyTOT(&t);
  }
}

TEST(TotRecord, AddDescriptorOutOfMemoryLeavesTheLoopAlone) {
  sectab_tot_t t;
  sectab_InitTOT(&t, kTime);
  ASSERT_NE(sectab_TOTAddDescriptor(&t, kOffset.tag, 13, kOffset.data.data()), nullptr);
  expect_add_descriptor_out_of_memory(sectab_TOTAddDescriptor, &t, t.p_first_descriptor, kOffset);
  sectab_EmptyTOT(&t);
}

// ---- the time stream -----------------------------------------------------------------------------

// Every TDT and TOT of the stream is delivered, without a line: 10 TDTs and 6 TOTs, sent twice.
TEST(TotStream, TheTimeStreamDecodesWithoutALine) {
  Delivered<Tot> tdts, tots;
  sectab_handle h = sectab_AttachDemux([](void*, sectab_handle, uint8_t, uint16_t) {}, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(sectab_AttachTOT(h, kTdt, 0, &Delivered<Tot>::callback<sectab_tot_t, view, sectab_EmptyTOT>, &tdts), 0);
  ASSERT_EQ(sectab_AttachTOT(h, kTot, 0, &Delivered<Tot>::callback<sectab_tot_t, view, sectab_EmptyTOT>, &tots), 0);
  EXPECT_EQ(push_stream(h, "gen-time.ts", kTimePid), Lines{});
  sectab_DetachDemux(h);
  EXPECT_EQ(tdts.tables.size(), 20U);
  ASSERT_EQ(tots.tables.size(), 12U);
  size_t offsets = 0;
  for (const Tot& t : tots.tables)
    for (const Dr& d : t.descriptors) offsets += d.tag == 0x58 ? 1 : 0;
  EXPECT_GT(offsets, 0U);
}

} // namespace
