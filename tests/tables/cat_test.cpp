// Conditional access table: decoding from packets, the loop's 5-byte minimum, the generator's split,
// round trips and allocation failures.
#include "tables/cat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/descriptor_values.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/table_client.hpp"

namespace {

using namespace sectab::test;

// Tests a conditional access table three ways: packets pushed through an attached decoder, the
// descriptor loop run directly on section records, and sections produced by the generator. Library
// records are turned into plain `Cat` values by `view`, so each expectation compares ordinary
// data, and `cat_section` builds the input that the decoder tests push. `CatDecoder` attaches a
// decoder before each of its tests and gathers what its callback delivers in `tables_`. `CatSplit`
// joins both halves: it checks the generated sections, then pushes them back through that decoder.
// The allocation tests repeat one operation while failing a different allocation in each run.
constexpr uint16_t kCatPid = 0x0001;
// Upper bound on a whole generated section: 8 header bytes, at most 1012 bytes of descriptors and
// a 4-byte CRC. Descriptors may therefore reach offset 1020 and no further.
constexpr size_t kSectionSize = 1024;

// Equality is memberwise and descriptor order counts, so a decoder that reordered the loop would
// fail these tests.
struct Cat {
  uint8_t version = 0;
  bool current_next = true;
  std::vector<Dr> descriptors;
  bool operator==(const Cat&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cat& c) {
  os << "cat(version " << int{c.version} << ", current_next " << c.current_next << ";";
  for (const Dr& d : c.descriptors) os << " " << d;
  return os << ")";
}

// Takes the descriptors out of the library's list into a vector, so the result stays usable after
// `sectab_EmptyCAT` has released the record.
Cat view(const sectab_cat_t& t) {
  return {t.i_version, t.b_current_next != 0, values(t.p_first_descriptor)};
}

// CA descriptor without private data, 6 bytes on the wire. The PID must fit 13 bits, because the
// three bits above it are reserved and set here: PID 0x0100 is written E1 00, and 0x1FFF is
// written FF FF.
Dr ca(uint16_t system, uint16_t pid) {
  return {0x09,
          {static_cast<uint8_t>(system >> 8), static_cast<uint8_t>(system & 0xFF),
           static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid & 0xFF)}};
}
// The largest descriptor an 8-bit length allows: 255 data bytes, 257 with tag and length. Three of
// them take 771 bytes, and a fourth no longer fits the same section.
Dr big(uint8_t tag) {
  return filled(tag, 255);
}

// Sets no current_next, so the builder's default applies; the tests that push these sections
// expect tables marked current.
Bytes cat_section(const std::vector<Dr>& descriptors, uint8_t version = 0, uint8_t number = 0, uint8_t last = 0,
                  uint16_t extension = 0) {
  return SectionBuilder::long_form(0x01)
      .extension(extension)
      .version(version)
      .number(number)
      .last_number(last)
      .payload(wire(descriptors))
      .bytes();
}

// Builds a library record, generates from it and empties it before returning, so the sections and
// stderr lines in the result must not depend on the record. A failed add is reported with EXPECT
// because ASSERT needs a function returning void.
Generated generate(const Cat& c) {
  sectab_cat_t t;
  sectab_InitCAT(&t, c.version, c.current_next ? 1 : 0);
  for (const Dr& d : c.descriptors)
    EXPECT_NE(sectab_CATAddDescriptor(&t, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  Generated g = generate_sections(sectab_GenCATSections, t);
  sectab_EmptyCAT(&t);
  return g;
}

class CatDecoder : public TableDecoderTest<Cat> {
protected:
  CatDecoder() : TableDecoderTest(kCatPid) {}
  void SetUp() override {
    // The callback receives `delivered_` as its private data, and `view` and `sectab_EmptyCAT` are
    // bound into it to convert and then release each table record. The detach function is handed
    // over with the handle.
    attach(sectab_AttachCAT(Delivered<Cat>::callback<sectab_cat_t, view, sectab_EmptyCAT>, &delivered_),
           sectab_DetachCAT);
  }
};

TEST_F(CatDecoder, DeliversTheDescriptorsInWireOrder) {
  EXPECT_EQ(push(cat_section({ca(0x0B00, 0x0100), ca(0x0500, 0x1FFF)}, 4)), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0], (Cat{4, true, {ca(0x0B00, 0x0100), ca(0x0500, 0x1FFF)}}));
  // Checks the stored bytes themselves: the high PID bits 0x1F merge with the reserved bits 0xE0
  // into 0xFF, and the descriptor is kept as received, reserved bits included.
  EXPECT_EQ(tables_[0].descriptors[1].data, (Bytes{0x05, 0x00, 0xFF, 0xFF}));
}

TEST_F(CatDecoder, ATableRecordThatCannotBeAllocatedDropsTheSection) {
  expect_lost_table_record(cat_section({ca(0x0B00, 0x0100), ca(0x0500, 0x1FFF)}, 3),
                           Cat{3, true, {ca(0x0B00, 0x0100), ca(0x0500, 0x1FFF)}});
  // The handle must hold no partly gathered section once the table has been dealt with.
  EXPECT_EQ(h_->p_current_section, nullptr);
}

// Whatever allocation fails while a table is pushed, nothing leaks and the table is delivered once:
// by that push (less a descriptor that could not be allocated), or by the repetition that follows.
TEST(CatAllocation, PushOutOfMemoryDeliversTheTableOnce) {
  const Cat c{5, true, {ca(0x0B00, 0x0100), ca(0x0500, 0x1FFF)}};
  EXPECT_TRUE(push_delivers_once_whatever_fails(
      kCatPid,
      [](Delivered<Cat>& delivered) {
        return sectab_AttachCAT(Delivered<Cat>::callback<sectab_cat_t, view, sectab_EmptyCAT>, &delivered);
      },
      sectab_DetachCAT, {cat_section(c.descriptors, 5)}, c));
}

// Bytes 3 and 4 are reserved in a CAT: sections that differ there belong to one table.
TEST_F(CatDecoder, IgnoresTheTableIdExtension) {
  // Section 0 of 1 and section 1 of 1 carry different extensions. One table without any stderr
  // line shows that the second section completed the first one's collection instead of restarting
  // it.
  EXPECT_EQ(push(cat_section({ca(0x0B00, 0x0100)}, 2, 0, 1, 0x1234)), Lines{});
  EXPECT_EQ(push(cat_section({ca(0x0500, 0x0200)}, 2, 1, 1, 0xFFFF)), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0], (Cat{2, true, {ca(0x0B00, 0x0100), ca(0x0500, 0x0200)}}));
}

class CatDecoderRefuses : public CatDecoder, public ::testing::WithParamInterface<Refused> {};

TEST_P(CatDecoderRefuses, WritesTheLineAndDropsTheSection) {
  EXPECT_EQ(push(GetParam().section), (Lines{GetParam().line}));
  EXPECT_TRUE(tables_.empty());
  // The decoder must still work after a refusal. Version 6 differs from that of the refused
  // sections, so the table delivered can only come from this push.
  EXPECT_EQ(push(cat_section({ca(0x0B00, 0x0100)}, 6)), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0].version, 6);
}

// Each case breaks one header rule and leaves the descriptor loop valid, so the line written
// identifies the check that refused the section.
const Refused kRefused[] = {
    {"OtherTableId", SectionBuilder::long_form(0x02).payload(wire({ca(0x0B00, 0x0100)})).bytes(),
     "libsectab error (CAT decoder): invalid section (table_id == 0x02)"},
    {"ShortForm", SectionBuilder::short_form(0x01).payload(wire({ca(0x0B00, 0x0100)})).bytes(),
     "libsectab error (CAT decoder): invalid section (section_syntax_indicator == 0)"},
    {"NumberPastLast", cat_section({ca(0x0B00, 0x0100)}, 0, 1, 0),
     "libsectab error (CAT decoder): invalid section (section_number 1 > last_section_number 0)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CatDecoderRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& p) { return p.param.name; });

class CatDecoderHeaderChange : public CatDecoder, public ::testing::WithParamInterface<HeaderChange> {};

// Section n of version v carries a CA descriptor naming both.
Bytes numbered_section(uint8_t version, uint8_t number, uint8_t last) {
  // Puts the version above the low four bits of the PID and the section number in them: version 3,
  // section 1 gives 0x31. Values stay distinct while section numbers are below 16.
  return cat_section({ca(0x0600, static_cast<uint16_t>((version << 4) | number))}, version, number, last);
}

TEST_P(CatDecoderHeaderChange, RestartsTheCollection) {
  const HeaderChange& c = GetParam();
  send_header_change(feed_, h_, "CAT decoder", c, numbered_section, tables_);
  ASSERT_EQ(tables_.size(), 1U);
  std::vector<Dr> expected;
  // Expects sections 0 to `last` of the new header, in section order. A descriptor left over from
  // the collection before the change would carry the wrong PID and show up here.
  for (uint8_t n = 0; n <= c.last; ++n) expected.push_back(ca(0x0600, static_cast<uint16_t>((c.version << 4) | n)));
  EXPECT_EQ(tables_[0], (Cat{c.version, true, expected}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CatDecoderHeaderChange, ::testing::ValuesIn(kHeaderChanges),
                         [](const ::testing::TestParamInfo<HeaderChange>& p) { return p.param.name; });

// ---- the loop's 5-byte minimum (sectab_DecodeCATSections on records cut at the payload end) -----

struct LoopCase {
  const char* name;
  // Raw loop bytes rather than a descriptor list, so that a case can also hold a descriptor whose
  // length runs past the end.
  Bytes payload;
  std::vector<Dr> descriptors;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class CatLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(CatLoop, ReadsDescriptorsWhileFiveBytesRemain) {
  const LoopCase& c = GetParam();
  // Calls the decode function without a demultiplexer. The record ends where the payload ends, so
  // a read beyond it falls outside the buffer.
  SectionRecords records = section_record(SectionBuilder::long_form(0x01).payload(c.payload).bytes());
  sectab_cat_t t;
  sectab_InitCAT(&t, 0, 1);
  sectab_DecodeCATSections(&t, records.get());
  EXPECT_EQ(values(t.p_first_descriptor), c.descriptors);
  sectab_EmptyCAT(&t);
}

// A descriptor whose record or data cannot be allocated is left out; the ones after it are still
// read, in order.
TEST(CatDecode, ADescriptorThatCannotBeAllocatedIsLeftOut) {
  const std::vector<Dr> all{ca(0x0B00, 0x0100), ca(0x0500, 0x1FFF), ca(0x0100, 0x0200)};
  // Built once, before the loop, so that its own allocations are not among those made to fail.
  SectionRecords records = section_record(cat_section(all));
  size_t n = 0;
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    ++n;
    sectab_cat_t t;
    sectab_InitCAT(&t, 0, 1);
    sectab_DecodeCATSections(&t, records.get());
    std::vector<Dr> expected = all;
    // Each descriptor takes two allocations, so run n hits descriptor (n - 1) / 2: runs 1 and 2
    // drop the first, 3 and 4 the second, 5 and 6 the third. When nothing fails, the full list is
    // expected.
    if (fail.triggered()) expected.erase(expected.begin() + static_cast<std::ptrdiff_t>((n - 1) / 2));
    EXPECT_EQ(values(t.p_first_descriptor), expected) << "allocation " << n;
    sectab_EmptyCAT(&t);
  });
  EXPECT_EQ(runs, 2 * all.size()); // a record and its data per descriptor
}

// The bytes left at each descriptor's start decide the result. In TwoEmptyOnesLast 4 bytes follow
// the CA descriptor, so reading stops. In ThreeEmptyOnesLast 6 follow, so one empty descriptor is
// read and the remaining 4 stop the loop. LastOverruns has the 5 bytes needed, but its length
// claims 8 data bytes where 3 exist, so it is dropped.
const LoopCase kLoopCases[] = {
    {"EmptyPayload", {}, {}},
    {"TwoCaDescriptors", wire({ca(0x0B00, 0x0100), ca(0x0500, 0x0200)}), {ca(0x0B00, 0x0100), ca(0x0500, 0x0200)}},
    // A last descriptor of 0, 1 or 2 data bytes starts fewer than 5 bytes before the end.
    {"LastWithNoDataByte", wire({ca(0x0B00, 0x0100), {0x52, {}}}), {ca(0x0B00, 0x0100)}},
    {"LastWithOneDataByte", wire({ca(0x0B00, 0x0100), {0x52, {0x01}}}), {ca(0x0B00, 0x0100)}},
    {"LastWithTwoDataBytes", wire({ca(0x0B00, 0x0100), {0x09, {0x01, 0x02}}}), {ca(0x0B00, 0x0100)}},
    {"LastWithThreeDataBytes",
     wire({ca(0x0B00, 0x0100), {0x09, {0x01, 0x02, 0x03}}}),
     {ca(0x0B00, 0x0100), {0x09, {0x01, 0x02, 0x03}}}},
    // Short descriptors are read where 5 bytes remain after their start.
    {"ShortOnesBeforeTheEnd",
     wire({{0x52, {}}, {0x52, {0x01}}, ca(0x0B00, 0x0100)}),
     {{0x52, {}}, {0x52, {0x01}}, ca(0x0B00, 0x0100)}},
    {"TwoEmptyOnesLast", wire({ca(0x0B00, 0x0100), {0x52, {}}, {0x52, {}}}), {ca(0x0B00, 0x0100)}},
    {"ThreeEmptyOnesLast",
     wire({ca(0x0B00, 0x0100), {0x52, {}}, {0x52, {}}, {0x52, {}}}),
     {ca(0x0B00, 0x0100), {0x52, {}}}},
    {"LastOverruns", join({wire({ca(0x0B00, 0x0100)}), {0x09, 0x08, 0x01, 0x02, 0x03}}), {ca(0x0B00, 0x0100)}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CatLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

// ---- the generator -------------------------------------------------------------------------------

TEST(GenCat, EmptyTableIsOneSectionOf12Bytes) {
  const Generated g = generate(Cat{3, true, {}});
  EXPECT_EQ(g.lines, Lines{});
  // The section length 0x009 counts the 5 header bytes after it and the 4 CRC bytes. 0xC7 is two
  // reserved bits set, version 3 shifted left by one, and current_next 1.
  Bytes expected{0x01, 0xB0, 0x09, 0x00, 0x00, 0xC7, 0x00, 0x00};
  append_crc32(expected);
  EXPECT_EQ(g.sections, std::vector<Bytes>{expected});
}

// Four descriptors of 255 data bytes: three (771 bytes) fill the first section, the fourth opens
// section 1, and both sections carry last_section_number 1.
TEST(GenCat, FourLargestDescriptorsGiveTwoSections) {
  // Version 31 fills all five version bits, and with current_next false the shared byte becomes
  // 0xFE in both sections.
  const Cat c{31, false, {big(0x80), big(0x81), big(0x82), big(0x83)}};
  const Generated g = generate(c);
  EXPECT_EQ(g.lines, Lines{});
  ASSERT_EQ(g.sections.size(), 2U);
  const Bytes& s0 = g.sections[0];
  const Bytes& s1 = g.sections[1];
  ASSERT_EQ(s0.size(), 8U + 771 + 4);
  // The length 0x30C is 780: 5 header bytes, 771 of descriptors and 4 of CRC. The last two bytes
  // compared are the tag and length of the first descriptor. In section 1 the length is 0x10A, or
  // 266, for 5 + 257 + 4.
  EXPECT_EQ(Bytes(s0.begin(), s0.begin() + 10), (Bytes{0x01, 0xB3, 0x0C, 0x00, 0x00, 0xFE, 0x00, 0x01, 0x80, 0xFF}));
  ASSERT_EQ(s1.size(), 8U + 257 + 4);
  EXPECT_EQ(Bytes(s1.begin(), s1.begin() + 10), (Bytes{0x01, 0xB1, 0x0A, 0x00, 0x00, 0xFE, 0x01, 0x01, 0x83, 0xFF}));
  // Comparing with an independently built section also covers the descriptor data and the CRC,
  // which the prefix check above leaves out.
  EXPECT_EQ(s0, SectionBuilder::long_form(0x01)
                    .version(31)
                    .current_next(false)
                    .last_number(1)
                    .payload(wire({big(0x80), big(0x81), big(0x82)}))
                    .bytes());
  EXPECT_EQ(s1, SectionBuilder::long_form(0x01)
                    .version(31)
                    .current_next(false)
                    .number(1)
                    .last_number(1)
                    .payload(wire({big(0x83)}))
                    .bytes());
}

// `table` goes into the generator and `carried` comes out of the decoder; they differ only where a
// section ends in a descriptor too short to be read back.
struct SplitCase {
  const char* name;
  Cat table;
  std::vector<std::vector<Dr>> sections; // the descriptors of each section expected
  Cat carried;                           // what a decoder gets back
};
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<SplitCase> split_cases() {
  const std::vector<Dr> three{big(0x80), big(0x81), big(0x82)}; // up to offset 779
  // Takes the base list by value, so `three` stays unchanged for the cases that follow.
  auto with = [&](std::vector<Dr> base, std::initializer_list<Dr> more) {
    base.insert(base.end(), more);
    return base;
  };
  const Dr ends_at_last_byte = filled(0x90, 239); // 779 + 241 = 1020
  // Takes 242 bytes with its header and would end at 1021, one past the limit, so it has to open
  // the next section.
  const Dr one_byte_over = filled(0x90, 240);
  // Takes 4 bytes on the wire, one fewer than the decoder's loop requires. After `three` and a
  // descriptor of 237 bytes it starts at offset 1016 and ends exactly at 1020, which makes it the
  // last of its section.
  const Dr short_one{0x52, {0x01, 0x02}};
  return {
      {"Empty", Cat{}, {{}}, Cat{}},
      {"FourLargest",
       Cat{0, true, with(three, {big(0x83)})},
       {three, {big(0x83)}},
       Cat{0, true, with(three, {big(0x83)})}},
      {"DescriptorEndingAtTheLastPayloadByte",
       Cat{0, true, with(three, {ends_at_last_byte})},
       {with(three, {ends_at_last_byte})},
       Cat{0, true, with(three, {ends_at_last_byte})}},
      {"DescriptorOneByteOver",
       Cat{0, true, with(three, {one_byte_over})},
       {three, {one_byte_over}},
       Cat{0, true, with(three, {one_byte_over})}},
      // A descriptor of 2 data bytes or less that ends a section is not read back.
      {"ShortDescriptorEndingASection",
       Cat{0, true, with(three, {filled(0x90, 235), short_one, big(0x83)})},
       {with(three, {filled(0x90, 235), short_one}), {big(0x83)}},
       Cat{0, true, with(three, {filled(0x90, 235), big(0x83)})}},
      {"ShortDescriptorsBeforeTheLast",
       Cat{5, true, {{0x52, {}}, {0x52, {0x01}}, ca(0x0B00, 0x0100)}},
       {{{0x52, {}}, {0x52, {0x01}}, ca(0x0B00, 0x0100)}},
       Cat{5, true, {{0x52, {}}, {0x52, {0x01}}, ca(0x0B00, 0x0100)}}},
  };
}

// Derives from the decoder fixture because the round trip needs an attached decoder; the generator
// check uses only the parameter.
class CatSplit : public CatDecoder, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(CatSplit, GeneratesTheExpectedSections) {
  const SplitCase& c = GetParam();
  const Generated g = generate(c.table);
  EXPECT_EQ(g.lines, Lines{});
  // Must stop the test on a mismatch, since the loop below indexes the generated sections by the
  // expected count.
  ASSERT_EQ(g.sections.size(), c.sections.size());
  for (size_t n = 0; n < c.sections.size(); ++n) {
    EXPECT_LE(g.sections[n].size(), kSectionSize);
    EXPECT_EQ(g.sections[n], SectionBuilder::long_form(0x01)
                                 .version(c.table.version)
                                 .current_next(c.table.current_next)
                                 .number(static_cast<uint8_t>(n))
                                 .last_number(static_cast<uint8_t>(c.sections.size() - 1))
                                 .payload(wire(c.sections[n]))
                                 .bytes())
        << "section " << n;
  }
}

TEST_P(CatSplit, RoundTripsThroughADecoder) {
  const SplitCase& c = GetParam();
  const Generated g = generate(c.table);
  ASSERT_FALSE(g.sections.empty());
  EXPECT_EQ(push(g.sections), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  // Compares with `carried`, not with the input table, because the 5-byte minimum can lose a short
  // descriptor at a section's end.
  EXPECT_EQ(tables_[0], c.carried);
}

INSTANTIATE_TEST_SUITE_P(Cases, CatSplit, ::testing::ValuesIn(split_cases()),
                         [](const ::testing::TestParamInfo<SplitCase>& p) { return p.param.name; });

// ---- records and allocation failures -------------------------------------------------------------

// section_number has 8 bits: 768 descriptors of 255 bytes fill exactly 256 sections, one more would
// need a 257th, whose number would wrap to 0. Such a table is refused rather than sent corrupted.
TEST(GenCat, AtMost256Sections) {
  // Three descriptors per section times 256 sections gives 768. Numbers run from 0 to 255, so 255
  // is expected both as the last section's own number and as the last number in the first.
  Cat c{0, true, std::vector<Dr>(768, big(0x80))};
  const Generated full = generate(c);
  ASSERT_EQ(full.sections.size(), 256U);
  EXPECT_EQ(full.sections.back()[6], 255);  // section_number
  EXPECT_EQ(full.sections.front()[7], 255); // last_section_number
  c.descriptors.push_back(big(0x81));
  const Generated over = generate(c);
  // The refusal shows only in the empty result: no line is written, so a caller has to check what
  // the generator returns.
  EXPECT_TRUE(over.sections.empty());
  EXPECT_EQ(over.lines, Lines{});
}

TEST(CatRecord, InitSetsTheFieldsAndEmptyReleasesTheList) {
  sectab_cat_t t;
  sectab_InitCAT(&t, 17, 0);
  EXPECT_EQ(t.i_version, 17);
  EXPECT_EQ(t.b_current_next, 0);
  EXPECT_EQ(t.p_first_descriptor, nullptr);
  ASSERT_NE(sectab_CATAddDescriptor(&t, 0x09, 4, ca(0x0B00, 0x0100).data.data()), nullptr);
  sectab_EmptyCAT(&t);
  EXPECT_EQ(t.p_first_descriptor, nullptr);
  // Emptying releases the descriptor list and resets its head, but leaves the header fields as
  // they were.
  EXPECT_EQ(t.i_version, 17);
}

TEST(CatRecord, AttachOutOfMemoryReturnsNull) {
  const size_t runs = for_each_allocation_failure([](const AllocFailure& fail) {
    sectab_handle h = sectab_AttachCAT([](void*, sectab_cat_t*) {}, nullptr);
    // The handle must be null exactly when an allocation failed. The handle of a successful run is
    // detached below, so that the test itself leaks nothing.
    EXPECT_EQ(h == nullptr, fail.triggered());
    if (h != nullptr) sectab_DetachCAT(h);
  });
  EXPECT_EQ(runs, 2U); // the handle and the private record
}

TEST(CatRecord, GenerateOutOfMemoryReturnsNull) {
  sectab_cat_t t;
  sectab_InitCAT(&t, 0, 1);
  for (uint8_t tag : {0x80, 0x81, 0x82, 0x83}) {
    const Dr d = big(tag);
    ASSERT_NE(sectab_CATAddDescriptor(&t, d.tag, 255, d.data.data()), nullptr);
  }
  // The table is filled before the loop, so the failures hit only the generator's allocations, and
  // the same record must serve every run unchanged.
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    sectab_psi_section_t* chain = sectab_GenCATSections(&t);
    // A failure in the second section must also give null: the first section is never returned
    // alone as a truncated table.
    EXPECT_EQ(chain == nullptr, fail.triggered());
    sectab_DeletePSISections(chain);
  });
  EXPECT_EQ(runs, 4U); // two sections, each a record and its buffer
  sectab_EmptyCAT(&t);
}

} // namespace
