// Bouquet association table: collection on a demultiplexer (any table_id, order, the delivered
// version dropped whatever its current_next_indicator, the signal of a version turning current,
// header changes, another bouquet through a direct call, refused sections), then the body decoder,
// the generator with its golden bytes, round trips and allocation failures that the BAT shares with
// the NIT, run on the BAT.
#include "tables/bat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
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

constexpr uint16_t kBatPid = 0x0011;
constexpr uint8_t kBat = 0x4A;
constexpr uint16_t kBouquet = kId;

struct BatApi {
  using Table = sectab_bat_t;
  static constexpr uint8_t kTableId = kBat;
  static constexpr uint16_t kPid = kBatPid;
  static constexpr const char* kDecoder = "BAT decoder";
  static constexpr const char* kUnableLine = "libsectab error (BAT generator): unable to carry all the TS descriptors";
  static constexpr auto attach = sectab_AttachBAT;
  static constexpr auto init = sectab_InitBAT;
  static constexpr auto empty = sectab_EmptyBAT;
  static constexpr auto add_descriptor = sectab_BATBouquetAddDescriptor;
  static constexpr auto add_ts = sectab_BATAddTS;
  static constexpr auto ts_add_descriptor = sectab_BATTSAddDescriptor;
  static constexpr auto decode = sectab_DecodeBATSections;
  static constexpr auto gen = sectab_GenBATSections;
  static TwoLoopTable view(const sectab_bat_t& t) { return two_loop_values(t, t.i_bouquet_id); }
};

Bytes bat_section(const Bytes& body, const SectionFields& f = {}, uint16_t bouquet_id = kBouquet,
                  uint8_t table_id = kBat) {
  return two_loop_section(table_id, bouquet_id, body, f);
}

const Dr kBouquetName{0x47, {'S', 'p', 'o', 'r', 't'}};
const TransportStream kTsA{0x0001, 0x2114, {{0x41, {0x01, 0x01, 0x01, 0x01, 0x02, 0x01}}}};
const TransportStream kTsB{0x0002, 0x2114, {}};
const TransportStream kTsC{0x0003, 0x0001, {kStuffing, kBouquetName}};

// ---- the decoder on a demultiplexer --------------------------------------------------------------

using BatDecoder = TwoLoopDecoderTest<BatApi>;

// The demultiplexer starts with its discontinuity flag set: the first section finds it, clears it
// and opens the collection without a line.
TEST_F(BatDecoder, DeliversATableOfOneSectionFromTheFirstSection) {
  EXPECT_EQ(h_->b_discontinuity, 1);
  const TwoLoopTable expected{kBouquet, 9, true, {kBouquetName, kStuffing}, {kTsA, kTsB, kTsC}};
  EXPECT_EQ(push(bat_section(two_loop_body(expected.descriptors, expected.ts), {.version = 9})), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, kBat, kBouquet}}));
  EXPECT_EQ(tables_, std::vector<TwoLoopTable>{expected});
}

// A BAT decoder attached for a pair of another table_id collects its sections as a bouquet's.
TEST_F(BatDecoder, TheTableIdIsNotExamined) {
  EXPECT_EQ(push(bat_section(two_loop_body({kBouquetName}, {kTsB}), {}, 0x1002, 0x40)), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, 0x40, 0x1002}}));
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{0x1002, 0, true, {kBouquetName}, {kTsB}}}));
}

TEST_F(BatDecoder, TwoSectionsReceivedLastFirstAreDecodedInSectionOrder) {
  EXPECT_EQ(push(bat_section(two_loop_body({kStuffing}, {kTsC}), {.version = 2, .number = 1, .last = 1})), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(bat_section(two_loop_body({kBouquetName}, {kTsA, kTsB}), {.version = 2, .number = 0, .last = 1})),
            Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kBouquet, 2, true, {kBouquetName, kStuffing}, {kTsA, kTsB, kTsC}}}));
}

// A version delivered as not yet current is announced once more, as a table of the header alone,
// by its first section marked current; nothing else of that version is delivered again.
TEST_F(BatDecoder, AVersionDeliveredAsNotCurrentIsSignalledOnceWhenItTurnsCurrent) {
  auto section = [](uint8_t number, bool current_next) {
    return bat_section(two_loop_body({kBouquetName}, {number == 0 ? kTsA : kTsB}),
                       {.version = 3, .number = number, .last = 1, .current_next = current_next});
  };
  EXPECT_EQ(push({section(0, false), section(1, false)}), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kBouquet, 3, false, {kBouquetName, kBouquetName}, {kTsA, kTsB}}}));
  EXPECT_EQ(push(section(1, true)), Lines{});
  ASSERT_EQ(tables_.size(), 2U);
  EXPECT_EQ(tables_[1], (TwoLoopTable{kBouquet, 3, true, {}, {}}));
  EXPECT_EQ(push({section(0, true), section(1, false), section(0, false), section(1, true)}), Lines{});
  EXPECT_EQ(tables_.size(), 2U);
  // The next version is collected as usual.
  EXPECT_EQ(push(bat_section(two_loop_body({}, {kTsC}), {.version = 4})), Lines{});
  ASSERT_EQ(tables_.size(), 3U);
  EXPECT_EQ(tables_[2], (TwoLoopTable{kBouquet, 4, true, {}, {kTsC}}));
}

// Where the SDT and the NIT would collect the version again as not current.
TEST_F(BatDecoder, TheVersionDeliveredAsCurrentIsDroppedWhateverItsCurrentNext) {
  EXPECT_EQ(push(bat_section(two_loop_body({}, {kTsA}), {.version = 1})), Lines{});
  EXPECT_EQ(push({bat_section(two_loop_body({}, {kTsB}), {.version = 1, .current_next = false}),
                  bat_section(two_loop_body({}, {kTsC}), {.version = 1})}),
            Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kBouquet, 1, true, {}, {kTsA}}}));
}

// The reset clears what was delivered: after a break, the version delivered as not current is
// collected again, whole, rather than signalled.
TEST_F(BatDecoder, AfterADiscontinuityTheDeliveredVersionIsCollectedAgain) {
  EXPECT_EQ(push(bat_section(two_loop_body({kBouquetName}, {kTsA}), {.version = 6, .current_next = false})), Lines{});
  const std::string line = break_continuity();
  EXPECT_EQ(push(bat_section(two_loop_body({kBouquetName}, {kTsA}), {.version = 6})), Lines{line});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kBouquet, 6, false, {kBouquetName}, {kTsA}},
                                                {kBouquet, 6, true, {kBouquetName}, {kTsA}}}));
}

class BatDecoderHeaderChange : public BatDecoder, public ::testing::WithParamInterface<HeaderChange> {};

TEST_P(BatDecoderHeaderChange, RestartsTheCollectionWithTheSectionInHand) {
  expect_header_change(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, BatDecoderHeaderChange, ::testing::ValuesIn(kHeaderChanges), CaseName());

// A demultiplexer gives a decoder the sections of its own bouquet only; a client calling the
// gather function with another bouquet's shows the comparison of that field.
TEST_F(BatDecoder, AnotherBouquetThroughADirectCallRestartsTheCollection) {
  ASSERT_EQ(attach(kBat, 1), 0);
  EXPECT_EQ(push(bat_section(two_loop_body({}, {kTsA}), {.number = 0, .last = 1}, 1)), Lines{});
  EXPECT_EQ(gather_directly(h_, kBat, 1, bat_section(two_loop_body({}, {kTsB}), {.number = 1, .last = 1}, 2)),
            Lines{"libsectab error (BAT decoder): 'bouquet_id' differs whereas no TS discontinuity has occured"});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(gather_directly(h_, kBat, 1, bat_section(two_loop_body({}, {kTsC}), {.number = 0, .last = 1}, 2)), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{2, 0, true, {}, {kTsC, kTsB}}}));
  EXPECT_TRUE(new_calls_.empty());
}

class BatDecoderRefuses : public BatDecoder, public ::testing::WithParamInterface<Refused> {};

TEST_P(BatDecoderRefuses, WritesTheLineAndDropsTheSection) {
  expect_refused(GetParam(), bat_section(two_loop_body({}, {kTsA}), {.number = 0, .last = 1}),
                 bat_section(two_loop_body({}, {kTsB}), {.number = 1, .last = 1}),
                 {kBouquet, 0, true, {}, {kTsA, kTsB}});
}

const Refused kRefused[] = {
    // Routed under (0x4A, 0), where the client attaches a BAT decoder too.
    {"ShortForm", SectionBuilder::short_form(kBat).payload(two_loop_body({}, {kTsC})).bytes(),
     "libsectab error (BAT decoder): invalid section (section_syntax_indicator == 0)"},
    {"NumberPastLast", bat_section(two_loop_body({}, {kTsC}), {.number = 2, .last = 1}),
     "libsectab error (BAT decoder): invalid section (section_number 2 > last_section_number 1)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, BatDecoderRefuses, ::testing::ValuesIn(kRefused), CaseName());

// The first decoder of the pair stays and works on.
TEST_F(BatDecoder, ASecondAttachAndTheDetachOfAnUnknownPairWriteTheirLines) {
  ASSERT_EQ(attach(kBat, kBouquet), 0);
  StderrCapture cap;
  EXPECT_EQ(attach(kBat, kBouquet), 1);
  sectab_DetachBAT(demux(), kBat, kBouquet + 1);
  EXPECT_EQ(cap.lines(),
            (Lines{"libsectab error (BAT decoder): Already a decoder for (table_id == 0x4a,extension == 0x815)",
                   "libsectab error (BAT Decoder): No such BAT decoder (table_id == 0x4a,extension == 0x816)"}));
  EXPECT_EQ(push(bat_section(two_loop_body({}, {kTsA}))), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kBouquet, 0, true, {}, {kTsA}}}));
}

TEST_F(BatDecoder, ATableRecordThatCannotBeAllocatedDropsTheSection) {
  expect_lost_table_record(kBat, kBouquet, bat_section(two_loop_body({kBouquetName}, {kTsA, kTsC})),
                           {kBouquet, 0, true, {kBouquetName}, {kTsA, kTsC}});
}

// The third allocation of the push, after the section's record and buffer, is the header-only
// table. The version is taken as current before that allocation, so the signal is not given later
// either.
TEST_F(BatDecoder, AnActivationRecordThatCannotBeAllocatedSkipsTheSignalForGood) {
  ASSERT_EQ(attach(kBat, kBouquet), 0);
  const Bytes not_current = bat_section(two_loop_body({}, {kTsA}), {.version = 8, .current_next = false});
  const Bytes current = bat_section(two_loop_body({}, {kTsA}), {.version = 8});
  EXPECT_EQ(push(not_current), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  {
    AllocFailure fail(3);
    EXPECT_EQ(push(current), Lines{});
    EXPECT_EQ(fail.failed(), 1U);
  }
  EXPECT_EQ(push({current, not_current, current}), Lines{});
  EXPECT_EQ(tables_, (std::vector<TwoLoopTable>{{kBouquet, 8, false, {}, {kTsA}}}));
}

// Whatever allocation fails while a two-section table is pushed (the decoder's attach included),
// nothing leaks and the table is delivered once.
TEST(BatAllocation, EveryAllocationOfAPushCanFail) {
  const TwoLoopTable t{kBouquet, 5, true, {kBouquetName, kStuffing}, {kTsA, kTsB, kTsC}};
  const std::vector<Bytes> sections = {
      bat_section(two_loop_body({kBouquetName}, {kTsA, kTsB}), {.version = 5, .number = 0, .last = 1}),
      bat_section(two_loop_body({kStuffing}, {kTsC}), {.version = 5, .number = 1, .last = 1})};
  EXPECT_TRUE((push_delivers_once_whatever_fails<sectab_bat_t, TwoLoopTable, BatApi::view, sectab_EmptyBAT>(
      kBatPid, sectab_AttachBAT, sections, t)));
}

// ---- shared with the NIT: the body, the generator, round trips and records -----------------------
//
// sectab_DecodeBATSections runs on records cut at the payload end, so the address sanitizer sees any
// read past it.

SECTAB_TWO_LOOP_SUITES(Bat, BatApi);

} // namespace
