// Splice information section: delivery on a demultiplexer (the fixed fields, the three header tests
// and their lines, sections too short for their layout, the CRC_32, protocol_version), the
// descriptor loop, encrypted sections and unknown command lengths, the generator's bytes and
// refusals, round trips, allocation failures and the SCTE 35 stream.
#include "tables/sis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

constexpr uint16_t kScte35Pid = 0x0103;
constexpr uint8_t kSis = 0xFC;

std::string line(const std::string& text) {
  return "libsectab error (SIS decoder): " + text;
}
std::string generator_line(const std::string& text) {
  return "libsectab error (SIS generator): " + text;
}

struct Sis {
  uint8_t protocol = 0;
  int encrypted = 0;
  uint8_t algorithm = 0;
  uint64_t pts = 0;
  uint8_t cw = 0;
  uint16_t command_length = 0;
  uint8_t command_type = 0;
  uint16_t descriptors_length = 0;
  std::vector<Dr> descriptors = {};
  bool operator==(const Sis&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sis& s) {
  os << "sis(protocol " << int{s.protocol} << ", encrypted " << s.encrypted << ", algorithm " << int{s.algorithm}
     << ", pts 0x" << std::hex << s.pts << ", cw 0x" << int{s.cw} << ", command 0x" << s.command_length << " type 0x"
     << int{s.command_type} << ", loop 0x" << s.descriptors_length << std::dec << ":";
  for (const Dr& d : s.descriptors) os << " " << d;
  return os << ")";
}
Sis view(const sectab_sis_t& s) {
  EXPECT_EQ(s.i_ecrc, 0U);
  return {s.i_protocol_version,
          s.b_encrypted_packet,
          s.i_encryption_algorithm,
          s.i_pts_adjustment,
          s.cw_index,
          s.i_splice_command_length,
          s.i_splice_command_type,
          s.i_descriptors_length,
          values(s.p_first_descriptor)};
}

// The fields of a section as sent; the lengths are those of `command` and `loop` unless given.
struct SisWire {
  uint8_t protocol = 0;
  uint8_t byte4 = 0; // encrypted_packet, encryption_algorithm, bit 32 of pts_adjustment
  uint32_t pts = 0;
  uint8_t cw = 0;
  uint16_t tier = 0xFFF;
  std::optional<uint16_t> command_length = {};
  uint8_t type = 0;
  Bytes command = {};
  std::optional<uint16_t> loop_length = {};
  Bytes loop = {};
  Bytes trailer = {}; // alignment stuffing, E_CRC_32
};
Bytes sis_payload(const SisWire& w) {
  const uint16_t l = w.command_length.value_or(static_cast<uint16_t>(w.command.size()));
  const uint16_t d = w.loop_length.value_or(static_cast<uint16_t>(w.loop.size()));
  const Bytes head{w.protocol,
                   w.byte4,
                   static_cast<uint8_t>(w.pts >> 24),
                   static_cast<uint8_t>(w.pts >> 16),
                   static_cast<uint8_t>(w.pts >> 8),
                   static_cast<uint8_t>(w.pts),
                   w.cw,
                   static_cast<uint8_t>(w.tier >> 4),
                   static_cast<uint8_t>((w.tier & 0x0F) << 4 | l >> 8),
                   static_cast<uint8_t>(l),
                   w.type};
  return join({head, w.command, {static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d)}, w.loop, w.trailer});
}
Bytes sis_section(const SisWire& w, bool corrupt = false) {
  return crc_section(kSis, false, sis_payload(w), corrupt);
}

// An avail descriptor and a segmentation descriptor (SCTE 35, 10.3), both with identifier "CUEI".
const Dr kAvail{0x00, {'C', 'U', 'E', 'I', 0x00, 0x00, 0x01, 0x35}};
const Dr kSegmentation{0x02, {'C', 'U', 'E', 'I', 0x48, 0x00, 0x00, 0x01, 0x7F, 0xDF, 0x00, 0x00, 0x00, 0x34, 0x00}};
const Bytes kSpliceNull = [] {
  Bytes s{0xFC, 0x30, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00};
  append_crc32(s);
  return s;
}();

class SisDecoder : public SubtableDecoderTest<sectab_sis_t, Sis, view, sectab_EmptySIS> {
protected:
  SisDecoder() : SubtableDecoderTest(kScte35Pid, sectab_AttachSIS) {}
};

// The tier bits 0xFFF are not kept.
TEST_F(SisDecoder, TheSpliceNullSectionDecodesToZeros) {
  EXPECT_EQ(push(kSpliceNull), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, kSis, 0}}));
  EXPECT_EQ(tables_, std::vector<Sis>{Sis{}});
}

TEST_F(SisDecoder, DeliversTheFixedFieldsAndTheDescriptors) {
  const Bytes insert(20, 0x5A);
  EXPECT_EQ(push(sis_section({.byte4 = 0x01,
                              .pts = 0x23456789,
                              .cw = 0x42,
                              .tier = 0x123,
                              .type = 0x05,
                              .command = insert,
                              .loop = wire({kAvail, kSegmentation})})),
            Lines{});
  EXPECT_EQ(tables_, (std::vector<Sis>{{0, 0, 0, 0x123456789, 0x42, 20, 0x05, 10 + 17, {kAvail, kSegmentation}}}));
}

// Each section is delivered as it comes: the decoder's record keeps no table, before or after.
TEST_F(SisDecoder, KeepsNoRecordBetweenSections) {
  EXPECT_EQ(push(kSpliceNull), Lines{});
  const sectab_demux_subdec_t* entry = sectab_demuxGetSubDec(demux(), kSis, 0);
  ASSERT_NE(entry, nullptr);
  const auto* d = static_cast<const sectab_sis_decoder_t*>(entry->p_cb_data);
  EXPECT_EQ(d->current_sis, nullptr);
  EXPECT_EQ(d->p_building_sis, nullptr);
  EXPECT_EQ(d->b_current_valid, 0);
  EXPECT_EQ(tables_.size(), 1U);
}

// SCTE 35 defines protocol_version 0 only; a section of another version is reported and delivered.
TEST_F(SisDecoder, AnotherProtocolVersionIsReportedAndDelivered) {
  EXPECT_EQ(push(sis_section({.protocol = 1, .loop = wire({kAvail})})), Lines{line("'protocol_version' differs")});
  EXPECT_EQ(tables_, (std::vector<Sis>{{1, 0, 0, 0, 0, 0, 0, 10, {kAvail}}}));
}

struct RefusedCase {
  const char* name;
  Bytes section;
  Lines lines;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

// The decoder of (0xFC, 0) also receives the sections of (0xFD, 0).
class SisDecoderRefuses : public SisDecoder, public ::testing::WithParamInterface<RefusedCase> {
protected:
  void SetUp() override {
    SisDecoder::SetUp();
    ASSERT_EQ(attach(kSis, 0), 0);
    forward_pair(h_, 0xFD, 0, kSis, 0);
  }
};

TEST_P(SisDecoderRefuses, WritesItsLinesAndDeliversNothing) {
  EXPECT_EQ(push(GetParam().section), GetParam().lines);
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(kSpliceNull), Lines{});
  EXPECT_EQ(tables_, std::vector<Sis>{Sis{}});
}

std::vector<RefusedCase> refused_cases() {
  const Bytes null_payload = sis_payload({});
  const std::string table_id = line("invalid section (table_id == 0xfd)");
  const std::string syntax = line("invalid section (section_syntax_indicator != 0)");
  const std::string priv = line("invalid private section (private_syntax_indicator != 0)");
  const Bytes corrupt = sis_section({}, true);
  char bad_crc[64];
  std::snprintf(bad_crc, sizeof bad_crc, "Bad CRC_32 (0x%08x) !!!", reference_crc32(corrupt));
  // Every header test is made, so one section writes up to three lines.
  return {
      {"TableIdFd", crc_section(0xFD, false, null_payload), {table_id}},
      {"SyntaxIndicator", SectionBuilder::long_form(kSis).payload(null_payload).bytes(), {syntax}},
      {"PrivateIndicator", crc_section(kSis, true, null_payload), {priv}},
      {"SyntaxAndPrivateIndicators",
       SectionBuilder::long_form(kSis).private_indicator(true).payload(null_payload).bytes(),
       {syntax, priv}},
      {"AllThree",
       SectionBuilder::long_form(0xFD).private_indicator(true).payload(null_payload).bytes(),
       {table_id, syntax, priv}},
      // The layout asks protocol_version to splice_command_type, the command, descriptor_loop_length,
      // for an encrypted section E_CRC_32, and the CRC_32.
      {"TooShortForTheFixedFields",
       crc_section(kSis, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00}),
       {line("invalid section (payload of 14 bytes, 17 needed)")}},
      {"TooShortForItsCommand",
       sis_section({.command_length = 20, .command = Bytes(5, 0x00)}),
       {line("invalid section (payload of 22 bytes, 37 needed)")}},
      {"EncryptedWithoutECrc",
       sis_section({.byte4 = 0x80}),
       {line("invalid section (payload of 17 bytes, 21 needed)")}},
      {"EmptyPayload",
       SectionBuilder::short_form(kSis).bytes(),
       {line("invalid section (payload of 0 bytes, 17 needed)")}},
      // The reassembler tests no CRC_32 of a short section: a damaged splice message is not delivered.
      {"BadCrc", corrupt, {line(bad_crc)}},
  };
}
INSTANTIATE_TEST_SUITE_P(Cases, SisDecoderRefuses, ::testing::ValuesIn(refused_cases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

// ---- the section body (sectab_DecodeSISSections on records that end with the section) ------------

Sis decode(const Bytes& section) {
  return decode_one<sectab_sis_t, Sis, view, sectab_EmptySIS>(
      section, [](sectab_sis_t* s) { sectab_InitSIS(s, 0); }, sectab_DecodeSISSections);
}

struct BodyCase {
  const char* name;
  SisWire wire;
  Sis sis;
};
void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

class SisBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SisBody, DecodesTheFields) {
  EXPECT_EQ(decode(sis_section(GetParam().wire)), GetParam().sis);
}

const Dr kLong = filled(0x02, 255);

const BodyCase kBodyCases[] = {
    {"TierIsNotKept", {.tier = 0x000}, {}},
    {"CommandBodyIsSkipped",
     {.type = 0x05, .command = Bytes(7, 0x05), .loop = wire({kAvail})},
     {0, 0, 0, 0, 0, 7, 0x05, 10, {kAvail}}},
    {"DescriptorOf255BytesIsAdded", {.loop = wire({kLong, kAvail})}, {0, 0, 0, 0, 0, 0, 0, 257 + 10, {kLong, kAvail}}},
    {"DescriptorOverrunningTheLoopEndsIt",
     {.loop_length = 12, .loop = join({wire({kAvail}), wire({kAvail})})},
     {0, 0, 0, 0, 0, 0, 0, 12, {kAvail}}},
    {"LoopOfALoneByte", {.loop_length = 1, .loop = {0x00}}, {0, 0, 0, 0, 0, 0, 0, 1, {}}},
    // A loop declared past the CRC_32, or into it, gives the fields and no descriptor.
    {"LoopPastTheSection", {.loop_length = 0x40, .loop = wire({kAvail})}, {0, 0, 0, 0, 0, 0, 0, 0x40, {}}},
    {"LoopReachingIntoTheCrc", {.loop_length = 12, .loop = wire({kAvail})}, {0, 0, 0, 0, 0, 0, 0, 12, {}}},
    // Stuffing after the loop is not read.
    {"BytesAfterTheLoop", {.loop = wire({kAvail}), .trailer = {0xFF, 0xFF}}, {0, 0, 0, 0, 0, 0, 0, 10, {kAvail}}},
    // Without the command's length the loop cannot be found.
    {"CommandLengthUnknown",
     {.command_length = 0xFFF, .type = 0x05, .command = Bytes(9, 0x05), .loop = wire({kAvail})},
     {0, 0, 0, 0, 0, 0xFFF, 0x05, 0, {}}},
    // From splice_command_type on an encrypted section is ciphertext: only the clear fields are given.
    {"Encrypted",
     {.byte4 = 0x80 | 3 << 1 | 1,
      .pts = 0x00000010,
      .cw = 7,
      .type = 0x05,
      .command = Bytes(4, 0x33),
      .loop = wire({kAvail}),
      .trailer = {0xE1, 0xE2, 0xE3, 0xE4}},
     {0, 1, 3, 0x100000010, 7, 4, 0, 0, {}}},
    {"EncryptedFlagAndPtsBit32",
     {.byte4 = 0x81, .trailer = Bytes(4, 0x00)},
     {0, 1, 0, uint64_t{1} << 32, 0, 0, 0, 0, {}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SisBody, ::testing::ValuesIn(kBodyCases),
                         [](const ::testing::TestParamInfo<BodyCase>& p) { return p.param.name; });

// The fields of each section overwrite those before; the descriptors of all are appended. A section
// too short for its layout is passed over.
TEST(SisDecode, AChainGivesTheLastFieldsAndEveryDescriptor) {
  SectionRecords first = short_section_record(sis_section({.cw = 1, .loop = wire({kAvail})}));
  SectionRecords shorter = short_section_record(crc_section(kSis, false, {0x00, 0x00, 0x00}));
  SectionRecords last = short_section_record(sis_section({.cw = 2, .type = 0x06, .loop = wire({kSegmentation})}));
  shorter->p_next = last.release();
  first->p_next = shorter.release();
  sectab_sis_t s;
  sectab_InitSIS(&s, 0);
  sectab_DecodeSISSections(&s, first.get());
  EXPECT_EQ(view(s), (Sis{0, 0, 0, 0, 2, 0, 0x06, 17, {kAvail, kSegmentation}}));
  sectab_EmptySIS(&s);
}

TEST(SisRecord, InitSetsEveryField) {
  sectab_sis_t s;
  std::memset(&s, 0xA5, sizeof s);
  sectab_InitSIS(&s, 0);
  EXPECT_EQ(view(s), Sis{});
  EXPECT_EQ(s.p_first_descriptor, nullptr);
}

TEST(SisRecord, AddDescriptorOutOfMemoryLeavesTheLoopAlone) {
  sectab_sis_t s;
  sectab_InitSIS(&s, 0);
  const Dr avail = filled(0x00, 8);
  ASSERT_NE(sectab_SISAddDescriptor(&s, avail.tag, 8, avail.data.data()), nullptr);
  expect_add_descriptor_out_of_memory(sectab_SISAddDescriptor, &s, s.p_first_descriptor, filled(0x02, 5));
  sectab_EmptySIS(&s);
}

// ---- the generator -------------------------------------------------------------------------------

void build(sectab_sis_t& r, const Sis& s) {
  sectab_InitSIS(&r, 0);
  r.i_protocol_version = s.protocol;
  r.b_encrypted_packet = s.encrypted;
  r.i_encryption_algorithm = s.algorithm;
  r.i_pts_adjustment = s.pts;
  r.cw_index = s.cw;
  r.i_splice_command_length = s.command_length;
  r.i_splice_command_type = s.command_type;
  r.i_descriptors_length = s.descriptors_length;
  for (const Dr& d : s.descriptors)
    EXPECT_NE(sectab_SISAddDescriptor(&r, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
}

Generated generate(const Sis& s) {
  sectab_sis_t r;
  build(r, s);
  Generated g = generate_sections(sectab_GenSISSections, r);
  sectab_EmptySIS(&r);
  return g;
}

// Tier is written as 0.
TEST(GenSis, AFreshRecordIsTheTwentyBytesOfASpliceNull) {
  sectab_sis_t r;
  sectab_InitSIS(&r, 0);
  const Generated g = generate_sections(sectab_GenSISSections, r);
  EXPECT_EQ(g.lines, Lines{});
  Bytes expected{0xFC, 0x30, 0x11};
  expected.resize(16, 0x00);
  append_crc32(expected);
  EXPECT_EQ(g.sections, std::vector<Bytes>{expected});
}

// encryption_algorithm keeps its low six bits and pts_adjustment its low 33; the command body the
// record does not carry is written as zeros.
TEST(GenSis, WritesTheFieldsTheBodyAndTheDescriptors) {
  const Generated g = generate({0, 0, 0x7F, 0x3FFFFFFFF, 0xAB, 3, 0x05, 10, {kAvail}});
  EXPECT_EQ(g.lines, Lines{});
  Bytes expected = join({{0xFC, 0x30, 0x1E, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0x00, 0x00, 0x03, 0x05},
                         {0x00, 0x00, 0x00},
                         {0x00, 0x0A},
                         wire({kAvail})});
  append_crc32(expected);
  EXPECT_EQ(g.sections, std::vector<Bytes>{expected});
}

struct GenCase {
  const char* name;
  Sis record;
  Sis carried; // as decoded from the section
  size_t size;
  Lines lines;
};
void PrintTo(const GenCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<GenCase> gen_cases() {
  // 3 + 11 + 2 + 4 bytes around the command and the descriptors.
  std::vector<Dr> fill{kLong, kLong, kLong, filled(0x02, 231)}; // 1004 bytes
  std::vector<Dr> over = fill;
  over.back() = filled(0x02, 232);
  over.push_back(kAvail);
  const Sis full{0, 0, 0, 0x1ABCDEF01, 0xC0, 0, 0x06, 1004, fill};
  Sis cut = full;
  cut.descriptors.pop_back();
  cut.descriptors_length = 771;
  Sis mismatch{0, 0, 0, 0, 0, 0, 0x05, 3, {kAvail, kSegmentation}};
  Sis corrected = mismatch;
  corrected.descriptors_length = 27;
  return {
      {"SpliceNull", {}, {}, 20, {}},
      {"Descriptors",
       {0, 0, 5, 0x12345, 1, 0, 0x06, 27, {kAvail, kSegmentation}},
       {0, 0, 5, 0x12345, 1, 0, 0x06, 27, {kAvail, kSegmentation}},
       20 + 27,
       {}},
      {"CommandFillingTheSection", {0, 0, 0, 0, 0, 1004, 0x05, 0, {}}, {0, 0, 0, 0, 0, 1004, 0x05, 0, {}}, 1024, {}},
      {"DescriptorsFillingTheSection", full, full, 1024, {}},
      // The descriptor that does not fit and those after it are left out; the loop length is that
      // of what was written.
      {"DescriptorsOverflowingTheSection",
       {0, 0, 0, 0x1ABCDEF01, 0xC0, 0, 0x06, 1004 + 1 + 10, over},
       cut,
       20 + 771,
       {generator_line("unable to carry all the descriptors")}},
      {"LoopLengthOtherThanTheList",
       mismatch,
       corrected,
       20 + 27,
       {generator_line("descriptor_loop_length (3) differs from the 27 bytes of the descriptors")}},
  };
}

class SisGeneration : public SisDecoder, public ::testing::WithParamInterface<GenCase> {};

TEST_P(SisGeneration, WritesOneSectionThatRoundTrips) {
  const GenCase& c = GetParam();
  const Generated g = generate(c.record);
  EXPECT_EQ(g.lines, c.lines);
  ASSERT_EQ(g.sections.size(), 1U);
  EXPECT_EQ(g.sections[0].size(), c.size);
  EXPECT_EQ(push(g.sections), Lines{});
  EXPECT_EQ(tables_, std::vector<Sis>{c.carried});
}

INSTANTIATE_TEST_SUITE_P(Cases, SisGeneration, ::testing::ValuesIn(gen_cases()),
                         [](const ::testing::TestParamInfo<GenCase>& p) { return p.param.name; });

struct RefusedRecord {
  const char* name;
  Sis record;
  std::string line;
};
void PrintTo(const RefusedRecord& c, std::ostream* os) {
  *os << c.name;
}

class SisGenerationRefuses : public ::testing::TestWithParam<RefusedRecord> {};

// The library cannot encrypt, and without a length for the command or room for it there is no
// section to write.
TEST_P(SisGenerationRefuses, ReturnsNullWithItsLine) {
  const Generated g = generate(GetParam().record);
  EXPECT_TRUE(g.sections.empty());
  EXPECT_EQ(g.lines, Lines{GetParam().line});
}

const RefusedRecord kRefusedRecords[] = {
    {"Encrypted", {0, 1, 0, uint64_t{1} << 32, 0, 0, 0, 0, {}}, generator_line("encrypted sections are not generated")},
    {"CommandLengthUnknown",
     {0, 0, 0, 0, 0, 0xFFF, 0x05, 0, {}},
     generator_line("splice_command_length 0xfff gives no length to write")},
    {"CommandTooLarge",
     {0, 0, 0, 0, 0, 1005, 0x05, 0, {}},
     generator_line("splice command of 1005 bytes does not fit into a section")},
};
INSTANTIATE_TEST_SUITE_P(Cases, SisGenerationRefuses, ::testing::ValuesIn(kRefusedRecords),
                         [](const ::testing::TestParamInfo<RefusedRecord>& p) { return p.param.name; });

// ---- records and allocation failures -------------------------------------------------------------

TEST(SisRecord, GenerateOutOfMemoryReturnsNull) {
  sectab_sis_t s;
  build(s, {0, 0, 0, 0, 0, 0, 0, 27, {kAvail, kSegmentation}});
  EXPECT_EQ(generate_out_of_memory(sectab_GenSISSections, s), 2U); // the section's record and buffer
  sectab_EmptySIS(&s);
}

// ---- the SCTE 35 stream --------------------------------------------------------------------------

// splice_null, three splice_inserts, time_signal and bandwidth_reservation, sent twice: every one is
// delivered, without a line.
TEST(SisStream, TheScte35StreamDecodesWithoutALine) {
  Delivered<Sis> delivered;
  sectab_handle h = sectab_AttachDemux([](void*, sectab_handle, uint8_t, uint16_t) {}, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(sectab_AttachSIS(h, kSis, 0, &Delivered<Sis>::callback<sectab_sis_t, view, sectab_EmptySIS>, &delivered),
            0);
  EXPECT_EQ(push_stream(h, "gen-scte35.ts", kScte35Pid), Lines{});
  sectab_DetachDemux(h);
  ASSERT_EQ(delivered.tables.size(), 12U);
  std::vector<uint8_t> types;
  for (size_t n = 0; n < 6; ++n) {
    types.push_back(delivered.tables[n].command_type);
    EXPECT_EQ(delivered.tables[n], delivered.tables[n + 6]);
  }
  EXPECT_EQ(types, (std::vector<uint8_t>{0x00, 0x05, 0x06, 0x05, 0x05, 0x07}));
}

} // namespace
