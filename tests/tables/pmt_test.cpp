// Program map table: decoding from packets, the loop-end rules, the generator's placement of
// program descriptors and streams, round trips and allocation failures.
#include "tables/pmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/alloc_failure_compare.hpp"
#include "support/descriptor_values.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"

namespace {

using namespace sectab::test;

constexpr uint16_t kPmtPid = 0x0100;
constexpr uint16_t kProgram = 0x0001;
constexpr size_t kSectionSize = 1024;
const std::string kUnableLine = "libsectab error (PMT generator): unable to carry all the ES descriptors";

// ---- wire pieces ---------------------------------------------------------------------------------

// PCR_PID and program_info_length, reserved bits set.
Bytes pmt_head(uint16_t pcr_pid, size_t program_info_length) {
  return {static_cast<uint8_t>(0xE0 | (pcr_pid >> 8)), static_cast<uint8_t>(pcr_pid & 0xFF),
          static_cast<uint8_t>(0xF0 | ((program_info_length >> 8) & 0x0F)),
          static_cast<uint8_t>(program_info_length & 0xFF)};
}

// The 5 bytes of a stream entry, reserved bits set.
Bytes es_head(uint8_t type, uint16_t pid, size_t es_info_length) {
  return {type, static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid & 0xFF),
          static_cast<uint8_t>(0xF0 | ((es_info_length >> 8) & 0x0F)), static_cast<uint8_t>(es_info_length & 0xFF)};
}

Bytes pmt_section(const Bytes& payload, uint16_t program = kProgram, uint8_t version = 0, uint8_t number = 0,
                  uint8_t last = 0) {
  return SectionBuilder::long_form(0x02)
      .extension(program)
      .version(version)
      .number(number)
      .last_number(last)
      .payload(payload)
      .bytes();
}

// ---- a PMT as plain values -----------------------------------------------------------------------

struct Es {
  uint8_t type;
  uint16_t pid;
  std::vector<Dr> descriptors;
  bool operator==(const Es&) const = default;
};
struct Pmt {
  uint16_t program = kProgram;
  uint8_t version = 0;
  bool current_next = true;
  uint16_t pcr_pid = 0x0100;
  std::vector<Dr> descriptors;
  std::vector<Es> streams;
  bool operator==(const Pmt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Es& e) {
  os << "es(type 0x" << std::hex << int{e.type} << ", pid 0x" << e.pid << std::dec << ":";
  for (const Dr& d : e.descriptors) os << " " << d;
  return os << ")";
}
std::ostream& operator<<(std::ostream& os, const Pmt& p) {
  os << "pmt(program " << p.program << ", version " << int{p.version} << ", current_next " << p.current_next
     << ", pcr 0x" << std::hex << p.pcr_pid << std::dec << ";";
  for (const Dr& d : p.descriptors) os << " " << d;
  for (const Es& e : p.streams) os << " " << e;
  return os << ")";
}

Dr big(uint8_t tag) {
  return filled(tag, 255);
}

Bytes wire(const Es& e) {
  const Bytes loop = wire(e.descriptors);
  return join({es_head(e.type, e.pid, loop.size()), loop});
}
Bytes wire(const std::vector<Es>& streams) {
  Bytes out;
  for (const Es& e : streams) {
    const Bytes b = wire(e);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
// One section's payload: the head, the program descriptors given and the streams given.
Bytes payload(uint16_t pcr_pid, const std::vector<Dr>& descriptors, const std::vector<Es>& streams) {
  const Bytes loop = wire(descriptors);
  return join({pmt_head(pcr_pid, loop.size()), loop, wire(streams)});
}

Pmt view(const sectab_pmt_t& t) {
  Pmt p{t.i_program_number, t.i_version, t.b_current_next != 0, t.i_pcr_pid, values(t.p_first_descriptor), {}};
  for (const sectab_pmt_es_t* e = t.p_first_es; e != nullptr; e = e->p_next)
    p.streams.push_back({e->i_type, e->i_pid, values(e->p_first_descriptor)});
  return p;
}

// Fills a table record through the Init and Add functions; the caller empties it.
void build(sectab_pmt_t& t, const Pmt& p) {
  sectab_InitPMT(&t, p.program, p.version, p.current_next ? 1 : 0, p.pcr_pid);
  for (const Dr& d : p.descriptors)
    ASSERT_NE(sectab_PMTAddDescriptor(&t, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  for (const Es& e : p.streams) {
    sectab_pmt_es_t* es = sectab_PMTAddES(&t, e.type, e.pid);
    ASSERT_NE(es, nullptr);
    for (const Dr& d : e.descriptors)
      ASSERT_NE(sectab_PMTESAddDescriptor(es, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  }
}

// The sections expected for `p` with these payloads, numbered from 0.
std::vector<Bytes> sections_for(const Pmt& p, const std::vector<Bytes>& payloads) {
  std::vector<Bytes> out;
  for (size_t n = 0; n < payloads.size(); ++n)
    out.push_back(SectionBuilder::long_form(0x02)
                      .extension(p.program)
                      .version(p.version)
                      .current_next(p.current_next)
                      .number(static_cast<uint8_t>(n))
                      .last_number(static_cast<uint8_t>(payloads.size() - 1))
                      .payload(payloads[n])
                      .bytes());
  return out;
}

Generated generate(const Pmt& p) {
  sectab_pmt_t t;
  build(t, p);
  Generated g = generate_sections(sectab_GenPMTSections, t);
  sectab_EmptyPMT(&t);
  return g;
}

// Decodes the sections with sectab_DecodePMTSections into a table opened like the decoder does.
Pmt decode(const std::vector<Bytes>& sections) {
  SectionRecords chain = section_records(sections);
  sectab_pmt_t t;
  sectab_InitPMT(&t, kProgram, 0, 1, 0x0100);
  sectab_DecodePMTSections(&t, chain.get());
  Pmt p = view(t);
  sectab_EmptyPMT(&t);
  return p;
}

// ---- the decoder fed with packets ----------------------------------------------------------------

class PmtDecoder : public TableDecoderTest<Pmt> {
protected:
  PmtDecoder() : TableDecoderTest(kPmtPid) {}
  void SetUp() override {
    attach(sectab_AttachPMT(kProgram, Delivered<Pmt>::callback<sectab_pmt_t, view, sectab_EmptyPMT>, &delivered_),
           sectab_DetachPMT);
  }
};

TEST_F(PmtDecoder, DeliversATableOfOneSection) {
  const Pmt p{kProgram,
              5,
              true,
              0x1FFF,
              {{0x09, {0x0B, 0x00, 0xE5, 0x00}}},
              {{0x1B, 0x0101, {{0x52, {0x01}}}}, {0x03, 0x1FFF, {{0x0A, {'e', 'n', 'g', 0x01}}, {0x52, {}}}}}};
  EXPECT_EQ(push(pmt_section(payload(0x1FFF, p.descriptors, p.streams), kProgram, 5)), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0], p);
}

// The PCR_PID is the one of the section that opened the collection; descriptors and streams come in
// section_number order whatever the order of arrival.
TEST_F(PmtDecoder, TakesThePcrPidFromTheSectionThatOpenedTheTable) {
  const Es a{0x1B, 0x0101, {{0x52, {0x01}}}};
  const Es b{0x0F, 0x0102, {{0x52, {0x02}}}};
  const Bytes s0 = pmt_section(payload(0x0101, {{0x05, {'A'}}}, {a}), kProgram, 2, 0, 1);
  const Bytes s1 = pmt_section(payload(0x0202, {{0x05, {'B'}}}, {b}), kProgram, 2, 1, 1);
  EXPECT_EQ(push(s1), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(s0), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0], (Pmt{kProgram, 2, true, 0x0202, {{0x05, {'A'}}, {0x05, {'B'}}}, {a, b}}));
}

// A section of another program on the same PID is not this decoder's: no line, no table, and a
// discontinuity waiting on the decoder stays waiting for the first section of its own program.
TEST_F(PmtDecoder, IgnoresOtherProgramsAndLeavesADiscontinuityPending) {
  const Bytes own = pmt_section(payload(0x0101, {}, {{0x1B, 0x0101, {}}}));
  const Bytes other = pmt_section(payload(0x0201, {}, {{0x1B, 0x0201, {}}}), 2);

  EXPECT_EQ(push(other), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(h_->b_discontinuity, 1);
  EXPECT_EQ(push(own), Lines{});
  ASSERT_EQ(tables_.size(), 1U);

  // A jump of the continuity counter, then the other program: the flag set by the jump survives.
  const uint8_t expected = feed_.next_cc();
  const auto received = static_cast<uint8_t>((expected + 5) & 0x0F);
  feed_.jump_to(received);
  EXPECT_EQ(push(other),
            (Lines{"libsectab error (PSI decoder): TS discontinuity (received " + std::to_string(received) +
                   ", expected " + std::to_string(expected) + ") for PID 256"}));
  EXPECT_EQ(h_->b_discontinuity, 1);
  // The same version of the own program is then collected again and delivered a second time.
  EXPECT_EQ(push(own), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  ASSERT_EQ(tables_.size(), 2U);
  EXPECT_EQ(tables_[1], tables_[0]);
  // Without a break, the repetition is dropped silently.
  EXPECT_EQ(push(own), Lines{});
  EXPECT_EQ(tables_.size(), 2U);
}

class PmtDecoderRefuses : public PmtDecoder, public ::testing::WithParamInterface<Refused> {};

// A refused section writes its line and changes nothing: the table sent next is delivered.
TEST_P(PmtDecoderRefuses, WritesTheLineAndDropsTheSection) {
  EXPECT_EQ(push(GetParam().section), (Lines{GetParam().line}));
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(h_->b_discontinuity, 1);
  EXPECT_EQ(push(pmt_section(payload(0x0101, {}, {}), kProgram, 7)), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0].version, 7);
}

const Refused kRefused[] = {
    {"OtherTableId", SectionBuilder::long_form(0x03).extension(kProgram).payload(pmt_head(0x0101, 0)).bytes(),
     "libsectab error (PMT decoder): invalid section (table_id == 0x03)"},
    {"ShortForm", SectionBuilder::short_form(0x02).payload(pmt_head(0x0101, 0)).bytes(),
     "libsectab error (PMT decoder): invalid section (section_syntax_indicator == 0)"},
    {"NumberPastLast", pmt_section(pmt_head(0x0101, 0), kProgram, 0, 2, 1),
     "libsectab error (PMT decoder): invalid section (section_number 2 > last_section_number 1)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, PmtDecoderRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& p) { return p.param.name; });

class PmtDecoderHeaderChange : public PmtDecoder, public ::testing::WithParamInterface<HeaderChange> {};

// Section n of version v carries a program descriptor naming n and a PCR_PID naming both.
Bytes numbered_section(uint8_t version, uint8_t number, uint8_t last) {
  const auto pcr = static_cast<uint16_t>(0x0100 | (version << 4) | number);
  return pmt_section(payload(pcr, {{0x05, {number}}}, {}), kProgram, version, number, last);
}

// A header field that changes in the middle of a collection writes its line, and the section that
// shows it starts the collection over: it gives the PCR_PID.
TEST_P(PmtDecoderHeaderChange, RestartsTheCollection) {
  const HeaderChange& c = GetParam();
  send_header_change(feed_, h_, "PMT decoder", c, numbered_section, tables_);
  ASSERT_EQ(tables_.size(), 1U);
  std::vector<Dr> expected;
  for (uint8_t n = 0; n <= c.last; ++n) expected.push_back({0x05, {n}});
  const auto pcr = static_cast<uint16_t>(0x0101 | (c.version << 4));
  EXPECT_EQ(tables_[0], (Pmt{kProgram, c.version, true, pcr, expected, {}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PmtDecoderHeaderChange, ::testing::ValuesIn(kHeaderChanges),
                         [](const ::testing::TestParamInfo<HeaderChange>& p) { return p.param.name; });

// ---- where the loops end (sectab_DecodePMTSections on records cut at the payload end) -----------

struct LoopEndCase {
  const char* name;
  Bytes payload;
  std::vector<Dr> descriptors;
  std::vector<Es> streams;
};
void PrintTo(const LoopEndCase& c, std::ostream* os) {
  *os << c.name;
}

class PmtLoopEnd : public ::testing::TestWithParam<LoopEndCase> {};

TEST_P(PmtLoopEnd, DecodesWhatLiesInsideThePayload) {
  const LoopEndCase& c = GetParam();
  const Pmt p = decode({pmt_section(c.payload)});
  EXPECT_EQ(p.descriptors, c.descriptors);
  EXPECT_EQ(p.streams, c.streams);
}

const LoopEndCase kLoopEndCases[] = {
    {"EmptyPayload", {}, {}, {}},
    {"PayloadShorterThanItsHead", {0xE1, 0x01, 0xF0}, {}, {}},
    {"NoDescriptorsNoStreams", pmt_head(0x0101, 0), {}, {}},
    // All 12 bits of program_info_length count (0xFFF): the loop is cut at the payload end, where
    // the streams would start, so none is read; the entry-like bytes are walked as a descriptor
    // that overruns.
    {"ProgramInfoLengthPastThePayload",
     join({{0xE1, 0x01, 0xFF, 0xFF}, {0x05, 0x02, 'A', 'B'}, es_head(0x1B, 0x0101, 0)}),
     {{0x05, {'A', 'B'}}},
     {}},
    // The streams start at the declared end of the program loop, not where its walk stopped.
    {"StreamsStartAtTheDeclaredEndOfAnOverrunProgramLoop",
     join({pmt_head(0x0101, 4), {0x05, 0x05, 'A', 'B'}, es_head(0x1B, 0x0101, 0)}),
     {},
     {{0x1B, 0x0101, {}}}},
    {"StreamsStartAfterALoneTagInTheProgramLoop",
     join({pmt_head(0x0101, 3), {0x52, 0x00, 0x07}, es_head(0x1B, 0x0101, 0)}),
     {{0x52, {}}},
     {{0x1B, 0x0101, {}}}},
    // A stream loop running past the payload ends there, keeping the descriptors inside it.
    {"EsInfoLengthPastThePayload",
     join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0xFFF), {0x0A, 0x04, 'e', 'n', 'g', 0x00}, {0x52, 0x05, 0x01}}),
     {},
     {{0x1B, 0x0101, {{0x0A, {'e', 'n', 'g', 0x00}}}}}},
    // 0x800, the top bit of either length alone, runs past the payload end as well.
    {"ProgramInfoLengthOfTopBitAlone",
     join({pmt_head(0x0101, 0x800), {0x05, 0x02, 'A', 'B'}, es_head(0x1B, 0x0101, 0)}),
     {{0x05, {'A', 'B'}}},
     {}},
    {"EsInfoLengthOfTopBitAlone",
     join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0x800), {0x0A, 0x04, 'e', 'n', 'g', 0x00}}),
     {},
     {{0x1B, 0x0101, {{0x0A, {'e', 'n', 'g', 0x00}}}}}},
    // ES_info_length 1: the walk adds nothing and the next entry is read 1 byte before the end the
    // length announces.
    {"EsInfoLengthOne",
     join({pmt_head(0x0101, 0), es_head(0x02, 0x0101, 1), es_head(0x04, 0x0102, 0)}),
     {},
     {{0x02, 0x0101, {}}, {0x04, 0x0102, {}}}},
    // A descriptor overrunning its stream loop moves the next entry past its announced data.
    {"NextEntryWhereAnOverrunningWalkStopped",
     join({pmt_head(0x0101, 0),
           es_head(0x1B, 0x0101, 3),
           {0x0A, 0x05, 'x', 'y', 'z', 'w', 'v'},
           es_head(0x03, 0x0102, 0)}),
     {},
     {{0x1B, 0x0101, {}}, {0x03, 0x0102, {}}}},
    {"OneTrailingByte", join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0), {0x1B}}), {}, {{0x1B, 0x0101, {}}}},
    {"TwoTrailingBytes", join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0), {0x1B, 0xE1}}), {}, {{0x1B, 0x0101, {}}}},
    {"ThreeTrailingBytes",
     join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0), {0x1B, 0xE1, 0x02}}),
     {},
     {{0x1B, 0x0101, {}}}},
    {"FourTrailingBytes",
     join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0), {0x1B, 0xE1, 0x02, 0xF0}}),
     {},
     {{0x1B, 0x0101, {}}}},
    // Five bytes make an entry, whose loop (0xB1B bytes announced) is cut at the payload end.
    {"FiveTrailingBytesAreAnEntry",
     join({pmt_head(0x0101, 0), es_head(0x1B, 0x0101, 0), {0x1B, 0x1B, 0x1B, 0x1B, 0x1B}}),
     {},
     {{0x1B, 0x0101, {}}, {0x1B, 0x1B1B, {}}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, PmtLoopEnd, ::testing::ValuesIn(kLoopEndCases),
                         [](const ::testing::TestParamInfo<LoopEndCase>& p) { return p.param.name; });

// ---- the generator -------------------------------------------------------------------------------

TEST(GenPmt, EmptyTableIsOneSectionOf16Bytes) {
  const Generated g = generate(Pmt{0x1234, 1, true, 0x0100, {}, {}});
  EXPECT_EQ(g.lines, Lines{});
  Bytes expected{0x02, 0xB0, 0x0D, 0x12, 0x34, 0xC3, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00};
  append_crc32(expected);
  EXPECT_EQ(g.sections, std::vector<Bytes>{expected});
}

TEST(GenPmt, WritesHeaderFieldsAtTheirLimits) {
  const Generated g = generate(Pmt{0xFFFF, 31, false, 0x1FFF, {}, {{0xFF, 0x1FFF, {}}, {0x00, 0x0000, {}}}});
  Bytes expected{0x02, 0xB0, 0x17, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFF, 0xF0,
                 0x00, 0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0xE0, 0x00, 0xF0, 0x00};
  append_crc32(expected);
  EXPECT_EQ(g.sections, std::vector<Bytes>{expected});
}

// The bytes at the boundary of a split by the program descriptors: each section repeats the
// PCR_PID with its own program_info_length; the streams follow the last program descriptor.
TEST(GenPmt, SplitProgramDescriptorsGoldenBoundary) {
  const Generated g = generate(
      Pmt{kProgram, 0, true, 0x0100, {big(0x80), big(0x81), big(0x82), filled(0x84, 236)}, {{0x1B, 0x0101, {}}}});
  ASSERT_EQ(g.sections.size(), 2U);
  const Bytes& s0 = g.sections[0];
  const Bytes& s1 = g.sections[1];
  ASSERT_EQ(s0.size(), 12U + 771 + 4);
  EXPECT_EQ(Bytes(s0.begin(), s0.begin() + 12),
            (Bytes{0x02, 0xB3, 0x10, 0x00, 0x01, 0xC1, 0x00, 0x01, 0xE1, 0x00, 0xF3, 0x03}));
  ASSERT_EQ(s1.size(), 12U + 238 + 5 + 4);
  EXPECT_EQ(Bytes(s1.begin(), s1.begin() + 14),
            (Bytes{0x02, 0xB1, 0x00, 0x00, 0x01, 0xC1, 0x01, 0x01, 0xE1, 0x00, 0xF0, 0xEE, 0x84, 0xEC}));
  EXPECT_EQ(Bytes(s1.begin() + 250, s1.begin() + 255), (Bytes{0x1B, 0xE1, 0x01, 0xF0, 0x00}));
}

// The bytes at the boundary of a stream that moves: the first section ends before it, the next one
// has program_info_length 0 and starts with the stream.
TEST(GenPmt, MovedStreamGoldenBoundary) {
  const Es a{0x06, 0x0101, {big(0x80), big(0x81), big(0x82)}};
  const Es b{0x1B, 0x0102, {filled(0x52, 226)}};
  const Generated g = generate(Pmt{kProgram, 0, true, 0x0100, {}, {a, b}});
  EXPECT_EQ(g.lines, Lines{});
  ASSERT_EQ(g.sections.size(), 2U);
  const Bytes& s0 = g.sections[0];
  const Bytes& s1 = g.sections[1];
  ASSERT_EQ(s0.size(), 788U + 4);
  EXPECT_EQ(Bytes(s0.begin(), s0.begin() + 3), (Bytes{0x02, 0xB3, 0x15}));
  ASSERT_EQ(s1.size(), 12U + 5 + 228 + 4);
  EXPECT_EQ(Bytes(s1.begin(), s1.begin() + 19), (Bytes{0x02, 0xB0, 0xF6, 0x00, 0x01, 0xC1, 0x01, 0x01, 0xE1, 0x00, 0xF0,
                                                       0x00, 0x1B, 0xE1, 0x02, 0xF0, 0xE4, 0x52, 0xE2}));
}

struct PlacementCase {
  PlacementCase(const char* n, Pmt t, std::vector<Bytes> p, std::optional<Pmt> c = std::nullopt)
      : name(n), table(std::move(t)), payloads(std::move(p)), carried(std::move(c)) {}
  const char* name;
  Pmt table;
  std::vector<Bytes> payloads; // of the sections expected, in order
  // Set for a table that cannot be carried whole: the "unable to carry" line is expected (once) and
  // this is what a decoder gets back.
  std::optional<Pmt> carried;
};
void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<PlacementCase> placement_cases() {
  // A stream of 776 bytes that ends at offset 788 of an empty section, leaving 232 bytes.
  const Es a{0x06, 0x0101, {big(0x80), big(0x81), big(0x82)}};
  auto a_ending_at = [&](size_t end) { // a with a 4th descriptor so that it ends at `end`
    Es e = a;
    e.descriptors.push_back(filled(0x83, static_cast<uint8_t>(end - 788 - 2)));
    return e;
  };
  const Es no_descriptors{0x1B, 0x0102, {}};
  const Es huge{0x1B, 0x0103, {big(0x90), big(0x91), big(0x92), big(0x93), big(0x94)}};
  const Es huge_carried{0x1B, 0x0103, {big(0x90), big(0x91), big(0x92)}};
  const Es small{0x03, 0x0104, {}};
  const Dr registration{0x05, {'H', 'D', 'M', 'V'}};
  const std::vector<Dr> program_full{big(0x70), big(0x71), big(0x72), filled(0x73, 235)};
  auto table = [](std::vector<Dr> d, std::vector<Es> s) { return Pmt{kProgram, 0, true, 0x0100, d, s}; };
  auto head_only = [](std::vector<Es> s) { return payload(0x0100, {}, s); };
  const Es b225{0x1B, 0x0102, {filled(0x52, 225)}};
  const Es b226{0x1B, 0x0102, {filled(0x52, 226)}};
  const Es last_fits{0x1B, 0x0102, {filled(0x0A, 100), filled(0x52, 123)}};
  const Es last_overflows{0x1B, 0x0102, {filled(0x0A, 100), filled(0x52, 124)}};
  const Es middle_overflows{0x1B, 0x0102, {filled(0x0A, 100), filled(0x52, 200), filled(0x0E, 1)}};

  return {
      {"Empty", table({}, {}), {payload(0x0100, {}, {})}},
      {"StreamEndingAtTheLastPayloadByteStays", table({}, {a, b225}), {head_only({a, b225})}},
      // Not left in the full section without its only (or last) descriptor: the stream moves whole.
      {"StreamWhoseOnlyDescriptorOverflowsMoves", table({}, {a, b226}), {head_only({a}), head_only({b226})}},
      {"StreamWhoseLastDescriptorEndsAtTheLastByteStays", table({}, {a, last_fits}), {head_only({a, last_fits})}},
      {"StreamWhoseLastDescriptorOverflowsMoves",
       table({}, {a, last_overflows}),
       {head_only({a}), head_only({last_overflows})}},
      {"StreamOverflowingBeforeItsLastDescriptorMoves",
       table({}, {a, middle_overflows}),
       {head_only({a}), head_only({middle_overflows})}},
      // An entry without descriptors needs its 5 bytes before the CRC_32.
      {"EntryWithoutDescriptorsEndingAtTheLastByteStays",
       table({}, {a_ending_at(1015), no_descriptors}),
       {head_only({a_ending_at(1015), no_descriptors})}},
      {"EntryWithoutDescriptorsMovesWhenFourBytesRemain",
       table({}, {a_ending_at(1016), no_descriptors}),
       {head_only({a_ending_at(1016)}), head_only({no_descriptors})}},
      {"EntryWithoutDescriptorsMovesWhenNoByteRemains",
       table({}, {a_ending_at(1020), no_descriptors}),
       {head_only({a_ending_at(1020)}), head_only({no_descriptors})}},
      // A stream that no section can hold stays where it is and carries what fits.
      {"TooLargeStreamStaysAfterOtherContent",
       table({registration}, {huge, small}),
       {payload(0x0100, {registration}, {huge_carried, small})},
       table({registration}, {huge_carried, small})},
      {"TooLargeStreamFirstInItsSectionStaysThere",
       table({}, {huge, small}),
       {head_only({huge_carried, small})},
       table({}, {huge_carried, small})},
      // Counted only up to where it stops fitting, the same stream moves after another one, and
      // the new section carries what fits of it.
      {"TooLargeStreamMovesWhenCountedPartly",
       table({}, {a, huge, small}),
       {head_only({a}), head_only({huge_carried, small})},
       table({}, {a, huge_carried, small})},
      {"ProgramDescriptorsEndingAtTheLastByte", table(program_full, {}), {payload(0x0100, program_full, {})}},
      {"StreamAfterProgramDescriptorsThatFillTheSection",
       table(program_full, {no_descriptors}),
       {payload(0x0100, program_full, {}), head_only({no_descriptors})}},
      {"ProgramDescriptorsSplitRepeatingThePcrPid",
       table({big(0x70), big(0x71), big(0x72), filled(0x73, 236)}, {b225, small}),
       {payload(0x0100, {big(0x70), big(0x71), big(0x72)}, {}), payload(0x0100, {filled(0x73, 236)}, {b225, small})}},
  };
}

class PmtPlacement : public PmtDecoder, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PmtPlacement, GeneratesTheExpectedSections) {
  const PlacementCase& c = GetParam();
  const Generated g = generate(c.table);
  EXPECT_EQ(g.lines, c.carried ? Lines{kUnableLine} : Lines{});
  const std::vector<Bytes> expected = sections_for(c.table, c.payloads);
  ASSERT_EQ(g.sections.size(), expected.size());
  for (size_t n = 0; n < expected.size(); ++n) {
    EXPECT_LE(g.sections[n].size(), kSectionSize);
    EXPECT_EQ(g.sections[n], expected[n]) << "section " << n;
  }
}

// Generate, packetize, push: the decoder delivers the table (less what could not be carried).
TEST_P(PmtPlacement, RoundTripsThroughADecoder) {
  const PlacementCase& c = GetParam();
  const Generated g = generate(c.table);
  ASSERT_FALSE(g.sections.empty());
  EXPECT_EQ(push(g.sections), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0], c.carried ? *c.carried : c.table);
}

INSTANTIATE_TEST_SUITE_P(Cases, PmtPlacement, ::testing::ValuesIn(placement_cases()),
                         [](const ::testing::TestParamInfo<PlacementCase>& p) { return p.param.name; });

// ---- records and allocation failures -------------------------------------------------------------

TEST(PmtRecord, InitSetsTheFieldsAndEmptyReleasesEverything) {
  sectab_pmt_t t;
  build(t, Pmt{0x0042, 9, false, 0x0123, {filled(0x09, 4)}, {{0x1B, 0x0101, {filled(0x52, 1)}}, {0x03, 0x0102, {}}}});
  EXPECT_EQ(t.i_program_number, 0x0042);
  EXPECT_EQ(t.i_version, 9);
  EXPECT_EQ(t.b_current_next, 0);
  EXPECT_EQ(t.i_pcr_pid, 0x0123);
  sectab_EmptyPMT(&t);
  EXPECT_EQ(t.p_first_descriptor, nullptr);
  EXPECT_EQ(t.p_first_es, nullptr);
  EXPECT_EQ(t.i_program_number, 0x0042);
}

TEST(PmtRecord, AddEsOutOfMemoryLeavesTheListAlone) {
  sectab_pmt_t t;
  sectab_InitPMT(&t, kProgram, 0, 1, 0x0100);
  ASSERT_NE(sectab_PMTAddES(&t, 0x1B, 0x0101), nullptr);
  {
    AllocFailure fail(1);
    EXPECT_EQ(sectab_PMTAddES(&t, 0x03, 0x0102), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  ASSERT_NE(t.p_first_es, nullptr);
  EXPECT_EQ(t.p_first_es->p_next, nullptr);
  sectab_EmptyPMT(&t);
}

TEST(PmtRecord, AttachOutOfMemoryReturnsNull) {
  const size_t runs = for_each_allocation_failure([](const AllocFailure& fail) {
    sectab_handle h = sectab_AttachPMT(
        kProgram, [](void*, sectab_pmt_t*) {}, nullptr);
    EXPECT_EQ(h == nullptr, fail.triggered());
    if (h != nullptr) sectab_DetachPMT(h);
  });
  EXPECT_EQ(runs, 2U); // the handle and the private record
}

// Out of memory at any allocation, the generator returns null and leaves nothing allocated.
TEST(PmtRecord, GenerateOutOfMemoryReturnsNull) {
  sectab_pmt_t t;
  build(t, Pmt{kProgram, 0, true, 0x0100, {big(0x70), big(0x71), big(0x72), big(0x73)}, {{0x1B, 0x0101, {}}}});
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    sectab_psi_section_t* chain = sectab_GenPMTSections(&t);
    EXPECT_EQ(chain == nullptr, fail.triggered());
    sectab_DeletePSISections(chain);
  });
  EXPECT_EQ(runs, 4U); // two sections, each a record and its buffer
  sectab_EmptyPMT(&t);
}

// A stream whose record cannot be allocated is skipped with its descriptors, which never end up on
// another stream; the entries after it are still read.
TEST(PmtRecord, DecodeSkipsAStreamThatCannotBeAllocated) {
  const Es first{0x1B, 0x0101, {{0x52, {0x01}}, {0x0A, {'e', 'n', 'g', 0x00}}}};
  const Es second{0x03, 0x0102, {{0x52, {0x02}}}};
  const Dr program{0x09, {0x0B, 0x00, 0xE5, 0x00}};
  SectionRecords records = section_record(pmt_section(payload(0x0100, {program}, {first, second})));
  auto is_part_of = [](const std::vector<Dr>& got, const std::vector<Dr>& all) {
    size_t i = 0;
    for (const Dr& d : all)
      if (i < got.size() && got[i] == d) ++i;
    return i == got.size();
  };
  bool skipped_first = false;
  for_each_allocation_failure([&](const AllocFailure& fail) {
    sectab_pmt_t t;
    sectab_InitPMT(&t, kProgram, 0, 1, 0x0100);
    sectab_DecodePMTSections(&t, records.get());
    const Pmt p = view(t);
    sectab_EmptyPMT(&t);
    if (!fail.triggered()) {
      EXPECT_EQ(p, (Pmt{kProgram, 0, true, 0x0100, {program}, {first, second}}));
      return;
    }
    EXPECT_TRUE(is_part_of(p.descriptors, {program}));
    // The streams left are among the two, in order, each with some of its own descriptors only.
    const Es* expected[] = {&first, &second};
    size_t next = 0;
    for (const Es& got : p.streams) {
      while (next < 2 && expected[next]->pid != got.pid) ++next;
      ASSERT_LT(next, 2U) << "unexpected stream 0x" << std::hex << got.pid;
      EXPECT_EQ(got.type, expected[next]->type);
      EXPECT_TRUE(is_part_of(got.descriptors, expected[next]->descriptors));
      ++next;
    }
    if (p.streams == std::vector<Es>{second}) skipped_first = true;
  });
  EXPECT_TRUE(skipped_first);
}

// Decoding appends to the lists the table holds, in wire order across the sections: the program
// descriptors of the second section after the streams of the first, each stream's descriptors to
// that stream. The lists are those the Add functions give when called in the decoder's order, also
// when any one allocation fails.
const Dr kHeldDescriptor{0x05, {'H', 'D', 'M', 'V'}};
const Es kHeldStream{0x06, 0x0300, {}};
const std::vector<Dr> kProgram1{{0x09, {0x0B, 0x00, 0xE5, 0x00}}};
const std::vector<Dr> kProgram2{{0x05, {'C', 'U', 'E', 'I'}}};
const std::vector<Es> kStreams1{{0x1B, 0x0101, {{0x52, {0x01}}, {0x0A, {'e', 'n', 'g', 0x00}}}},
                                {0x03, 0x0102, {{0x52, {0x02}}}}};
const std::vector<Es> kStreams2{{0x86, 0x0103, {}}};

void init_held(sectab_pmt_t& t) {
  sectab_InitPMT(&t, kProgram, 0, 1, 0x0100);
  sectab_PMTAddDescriptor(&t, kHeldDescriptor.tag, static_cast<uint8_t>(kHeldDescriptor.data.size()),
                          kHeldDescriptor.data.data());
  sectab_PMTAddES(&t, kHeldStream.type, kHeldStream.pid);
}

Pmt decoded_after_held(const SectionRecords& records) {
  sectab_pmt_t t;
  init_held(t);
  sectab_DecodePMTSections(&t, records.get());
  const Pmt p = view(t);
  sectab_EmptyPMT(&t);
  return p;
}

Pmt added_after_held() {
  sectab_pmt_t t;
  init_held(t);
  auto add_section = [&t](const std::vector<Dr>& program, const std::vector<Es>& streams) {
    for (const Dr& d : program) sectab_PMTAddDescriptor(&t, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data());
    for (const Es& e : streams) {
      sectab_pmt_es_t* es = sectab_PMTAddES(&t, e.type, e.pid);
      if (es == nullptr) continue;
      for (const Dr& d : e.descriptors)
        sectab_PMTESAddDescriptor(es, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data());
    }
  };
  add_section(kProgram1, kStreams1);
  add_section(kProgram2, kStreams2);
  const Pmt p = view(t);
  sectab_EmptyPMT(&t);
  return p;
}

SectionRecords two_sections_after_held() {
  return section_records({pmt_section(payload(0x0100, kProgram1, kStreams1), kProgram, 0, 0, 1),
                          pmt_section(payload(0x0100, kProgram2, kStreams2), kProgram, 0, 1, 1)});
}

TEST(PmtRecord, DecodeAppendsToTheListsHeldInWireOrder) {
  const SectionRecords records = two_sections_after_held();
  Pmt expected{kProgram, 0, true, 0x0100, {kHeldDescriptor}, {kHeldStream}};
  for (const Dr& d : kProgram1) expected.descriptors.push_back(d);
  for (const Dr& d : kProgram2) expected.descriptors.push_back(d);
  for (const Es& e : kStreams1) expected.streams.push_back(e);
  for (const Es& e : kStreams2) expected.streams.push_back(e);
  EXPECT_EQ(decoded_after_held(records), expected);
  EXPECT_EQ(added_after_held(), expected);
}

TEST(PmtRecord, DecodeGivesTheListsOfTheAddFunctionsWhicheverAllocationFails) {
  const SectionRecords records = two_sections_after_held();
  const size_t allocations =
      expect_same_whichever_allocation_fails(added_after_held, [&records] { return decoded_after_held(records); });
  // The descriptor (record and buffer) and the stream held, then 2 program descriptors, 3 streams and
  // 3 stream descriptors.
  EXPECT_EQ(allocations, 3U + 2U * 2U + 3U + 2U * 3U);
}

// Whatever allocation fails while a table is pushed, nothing leaks and the table is delivered once:
// by that push (less what could not be allocated), or, when the section was lost (its buffer or the
// table record), by the repetition that follows.
TEST(PmtRecord, PushOutOfMemoryDeliversTheTableOnce) {
  const Pmt p{kProgram, 3, true, 0x0100, {{0x09, {0x0B, 0x00, 0xE5, 0x00}}}, {{0x1B, 0x0101, {{0x52, {0x01}}}}}};
  const Bytes section = pmt_section(payload(0x0100, p.descriptors, p.streams), kProgram, 3);
  EXPECT_TRUE(push_delivers_once_whatever_fails(
      kPmtPid,
      [](Delivered<Pmt>& delivered) {
        return sectab_AttachPMT(kProgram, Delivered<Pmt>::callback<sectab_pmt_t, view, sectab_EmptyPMT>, &delivered);
      },
      sectab_DetachPMT, {section}, p));
}

} // namespace
