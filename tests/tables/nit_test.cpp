// Network information table: collection on a demultiplexer (both table_ids, order, repeats,
// versions, header changes, refused sections, sections of other networks through a direct call),
// then the body decoder, the generator with its golden bytes, round trips and allocation failures
// that the NIT shares with the BAT, run on the NIT.
#include "tables/nit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/demux_client.hpp"
#include "support/descriptor_values.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"
#include "support/two_loop.hpp"
#include "tables/two_loop_cases.hpp"

namespace {

using namespace sectab::test;
using namespace sectab::test::two_loop;

constexpr uint16_t kNitPid = 0x0010;
constexpr uint8_t kActual = 0x40;
constexpr uint8_t kOther = 0x41;
constexpr uint16_t kNetwork = kId;

struct NitApi {
  using Table = sectab_nit_t;
  static constexpr uint8_t kTableId = kActual;
  static constexpr uint16_t kPid = kNitPid;
  static constexpr const char* kDecoder = "NIT decoder";
  static constexpr const char* kUnableLine = "libsectab error (NIT generator): unable to carry all the TS descriptors";
  static constexpr auto attach = sectab_AttachNIT;
  static constexpr auto init = sectab_InitNIT;
  static constexpr auto empty = sectab_EmptyNIT;
  static constexpr auto add_descriptor = sectab_NITAddDescriptor;
  static constexpr auto add_ts = sectab_NITAddTS;
  static constexpr auto ts_add_descriptor = sectab_NITTSAddDescriptor;
  static constexpr auto decode = sectab_DecodeNITSections;
  static sectab_psi_section_t* gen(const sectab_nit_t* t) { return sectab_GenNITSections(t, kActual); }
  static TwoLoopTable view(const sectab_nit_t& t) { return two_loop_values(t, t.i_network_id); }
};

Bytes nit_section(const Bytes& body, const SectionFields& f = {}, uint8_t table_id = kActual,
                  uint16_t network_id = kNetwork) {
  return two_loop_section(table_id, network_id, body, f);
}

const Dr kDelivery = filled(0x44, 11);
const TransportStream kTsA{0x0001, 0x2114, {{0x41, {0x01, 0x01, 0x01, 0x01, 0x02, 0x01}}}};
const TransportStream kTsB{0x0002, 0x2114, {}};
const TransportStream kTsC{0x0003, 0x0001, {kStuffing, kDelivery}};

// ---- the decoder on a demultiplexer --------------------------------------------------------------

using NitDecoder = TwoLoopDecoderTest<NitApi>;

// The demultiplexer starts with its discontinuity flag set: the first section finds it, clears it
// and opens the collection without a line. A decoder follows the actual or the other network.
TEST_F(NitDecoder, CollectsTheActualAndTheOtherNetwork) {
  EXPECT_EQ(h_->b_discontinuity, 1);
  const TwoLoopTable actual{kNetwork, 7, true, {kName, kDelivery}, {kTsA, kTsB}};
  const TwoLoopTable other{0xFFFF, 0, false, {}, {kTsC}};
  EXPECT_EQ(push({nit_section(two_loop_body(actual.descriptors, actual.ts), {.version = 7}),
                  nit_section(two_loop_body(other.descriptors, other.ts), {.current_next = false}, kOther, 0xFFFF)}),
            Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, kActual, kNetwork}, {h_, kOther, 0xFFFF}}));
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{actual, other}));
}

TEST_F(NitDecoder, TwoSectionsReceivedLastFirstAreDecodedInSectionOrder) {
  EXPECT_EQ(push(nit_section(two_loop_body({kDelivery}, {kTsC}), {.version = 3, .number = 1, .last = 1})), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(nit_section(two_loop_body({kName, kStuffing}, {kTsA, kTsB}), {.version = 3, .number = 0, .last = 1})),
            Lines{});
  EXPECT_EQ(tables_,
            (std::vector<TwoLoopTable>{{kNetwork, 3, true, {kName, kStuffing, kDelivery}, {kTsA, kTsB, kTsC}}}));
}

TEST_F(NitDecoder, TheDeliveredVersionIsDroppedUntilItOrItsCurrentNextChanges) {
  const Bytes v1 = nit_section(two_loop_body({kName}, {kTsA}), {.version = 1});
  EXPECT_EQ(push(v1), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(push({v1, nit_section(two_loop_body({}, {kTsB}), {.version = 1})}), Lines{});
  EXPECT_EQ(tables_.size(), 1U);
  EXPECT_EQ(push(nit_section(two_loop_body({}, {kTsB}), {.version = 1, .current_next = false})), Lines{});
  EXPECT_EQ(push(nit_section(two_loop_body({}, {kTsC}), {.version = 2})), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kNetwork, 1, true, {kName}, {kTsA}},
                                                {kNetwork, 1, false, {}, {kTsB}},
                                                {kNetwork, 2, true, {}, {kTsC}}}));
}

class NitDecoderHeaderChange : public NitDecoder, public ::testing::WithParamInterface<HeaderChange> {};

TEST_P(NitDecoderHeaderChange, RestartsTheCollectionWithTheSectionInHand) {
  expect_header_change(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, NitDecoderHeaderChange, ::testing::ValuesIn(kHeaderChanges), CaseName());

class NitDecoderRefuses : public NitDecoder, public ::testing::WithParamInterface<Refused> {};

TEST_P(NitDecoderRefuses, WritesTheLineAndDropsTheSection) {
  expect_refused(GetParam(), nit_section(two_loop_body({}, {kTsA}), {.number = 0, .last = 1}),
                 nit_section(two_loop_body({}, {kTsB}), {.number = 1, .last = 1}),
                 {kNetwork, 0, true, {}, {kTsA, kTsB}});
}

// Routed under (table_id, 0) for the short form, where the client attaches a NIT decoder too.
const Refused kRefused[] = {
    {"ShortForm", SectionBuilder::short_form(kActual).payload(two_loop_body({}, {kTsC})).bytes(),
     "libsectab error (NIT decoder): invalid section (section_syntax_indicator == 0)"},
    // The table_id is looked at first.
    {"ShortFormOfAnotherTableId", SectionBuilder::short_form(0x42).payload(two_loop_body({}, {kTsC})).bytes(),
     "libsectab error (NIT decoder): invalid section (table_id == 0x42)"},
    {"NumberPastLast", nit_section(two_loop_body({}, {kTsC}), {.number = 2, .last = 1}),
     "libsectab error (NIT decoder): invalid section (section_number 2 > last_section_number 1)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NitDecoderRefuses, ::testing::ValuesIn(kRefused), CaseName());

// A section of table_id 0x42 handed to the gather function of a decoder for the other network is
// refused before anything else is looked at: the discontinuity stays for the next section.
TEST_F(NitDecoder, AnotherTableIdThroughADirectCallLeavesTheDiscontinuityFlag) {
  ASSERT_EQ(attach(kOther, kNetwork), 0);
  EXPECT_EQ(gather_directly(h_, kOther, kNetwork, nit_section(two_loop_body({}, {kTsA}), {}, 0x42)),
            Lines{"libsectab error (NIT decoder): invalid section (table_id == 0x42)"});
  EXPECT_EQ(h_->b_discontinuity, 1);
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(nit_section(two_loop_body({}, {kTsB}), {}, kOther)), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kNetwork, 0, true, {}, {kTsB}}}));
}

// The decoder follows the network it was attached for: a section of another network, which only a
// direct call can bring, is released without a line and without a look at the discontinuity, and
// it is no part of the collection under way.
TEST_F(NitDecoder, AnotherNetworkThroughADirectCallIsReleasedSilently) {
  ASSERT_EQ(attach(kActual, kNetwork), 0);
  const Bytes other = nit_section(two_loop_body({}, {kTsC}), {.number = 1, .last = 1}, kActual, kNetwork + 1);
  EXPECT_EQ(gather_directly(h_, kActual, kNetwork, other), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 1);
  EXPECT_EQ(push(nit_section(two_loop_body({}, {kTsA}), {.number = 0, .last = 1})), Lines{});
  EXPECT_EQ(gather_directly(h_, kActual, kNetwork, other), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(nit_section(two_loop_body({}, {kTsB}), {.number = 1, .last = 1})), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kNetwork, 0, true, {}, {kTsA, kTsB}}}));
}

// The first decoder of the pair stays and works on.
TEST_F(NitDecoder, ASecondAttachAndTheDetachOfAnUnknownPairWriteTheirLines) {
  ASSERT_EQ(attach(kActual, kNetwork), 0);
  StderrCapture cap;
  EXPECT_EQ(attach(kActual, kNetwork), 1);
  sectab_DetachNIT(demux(), kOther, kNetwork);
  EXPECT_EQ(cap.lines(),
            (Lines{"libsectab error (NIT decoder): Already a decoder for (table_id == 0x40,extension == 0x815)",
                   "libsectab error (NIT Decoder): No such NIT decoder (table_id == 0x41,extension == 0x815)"}));
  EXPECT_EQ(push(nit_section(two_loop_body({}, {kTsA}))), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kNetwork, 0, true, {}, {kTsA}}}));
}

TEST_F(NitDecoder, ATableRecordThatCannotBeAllocatedDropsTheSection) {
  expect_lost_table_record(kActual, kNetwork, nit_section(two_loop_body({kName}, {kTsA, kTsC})),
                           {kNetwork, 0, true, {kName}, {kTsA, kTsC}});
}

// Whatever allocation fails while a two-section table is pushed (the decoder's attach included),
// nothing leaks and the table is delivered once.
TEST(NitAllocation, EveryAllocationOfAPushCanFail) {
  const TwoLoopTable t{kNetwork, 5, true, {kName, kDelivery}, {kTsA, kTsB, kTsC}};
  const std::vector<Bytes> sections = {
      nit_section(two_loop_body({kName}, {kTsA, kTsB}), {.version = 5, .number = 0, .last = 1}),
      nit_section(two_loop_body({kDelivery}, {kTsC}), {.version = 5, .number = 1, .last = 1})};
  EXPECT_TRUE((push_delivers_once_whatever_fails<sectab_nit_t, TwoLoopTable, NitApi::view, sectab_EmptyNIT>(
      kNitPid, sectab_AttachNIT, sections, t)));
}

// ---- shared with the BAT: the body, the generator, round trips and records -----------------------
//
// sectab_DecodeNITSections runs on records cut at the payload end, so the address sanitizer sees any
// read past it.

SECTAB_TWO_LOOP_SUITES(Nit, NitApi);

// The table_id is the caller's, written as it is.
TEST(GenNit, WritesTheTableIdGiven) {
  sectab_nit_t t;
  sectab_InitNIT(&t, kNetwork, 0, 1);
  for (uint8_t table_id : {kActual, kOther}) {
    sectab_psi_section_t* s = sectab_GenNITSections(&t, table_id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(chain_bytes(s), (std::vector<Bytes>{nit_section(two_loop_body({}, {}), {}, table_id)}));
    sectab_DeletePSISections(s);
  }
}

} // namespace
