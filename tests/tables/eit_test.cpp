// Event information table: collection on a demultiplexer with the completion rule of segmented
// schedule tables, header changes and refused sections, the event loop, and allocation failures.
#include "tables/eit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/demux_client.hpp"
#include "support/descriptor_values.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/table_client.hpp"

namespace {

using namespace sectab::test;
using sectab::test::wire;

constexpr uint16_t kEitPid = 0x0012;
constexpr uint8_t kPresentFollowing = 0x4E;
constexpr uint8_t kSchedule = 0x50;
constexpr uint16_t kService = 0x0101;
constexpr uint16_t kTsId = 0x0001;
constexpr uint16_t kNetwork = 0x2114;

// ---- an EIT as plain values ----------------------------------------------------------------------

struct Event {
  uint16_t id;
  uint64_t start = 0xC079124500;
  uint32_t duration = 0x014530;
  uint8_t running = 4;
  int free_ca = 0;
  std::vector<Dr> descriptors;
  bool operator==(const Event&) const = default;
};
struct Eit {
  uint16_t service_id = kService;
  uint8_t version = 0;
  bool current_next = true;
  uint16_t ts_id = kTsId;
  uint16_t network_id = kNetwork;
  uint8_t segment_last = 0;
  uint8_t last_table_id = kPresentFollowing;
  std::vector<Event> events;
  bool operator==(const Eit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << "event(0x" << std::hex << e.id << ", start 0x" << e.start << ", duration 0x" << e.duration << std::dec
     << ", running " << int{e.running} << ", free_ca " << e.free_ca << ":";
  for (const Dr& d : e.descriptors) os << " " << d;
  return os << ")";
}
std::ostream& operator<<(std::ostream& os, const Eit& t) {
  os << "eit(service 0x" << std::hex << t.service_id << ", ts 0x" << t.ts_id << ", network 0x" << t.network_id
     << ", last_table_id 0x" << int{t.last_table_id} << std::dec << ", version " << int{t.version} << ", current_next "
     << t.current_next << ", segment_last " << int{t.segment_last} << ";";
  for (const Event& e : t.events) os << " " << e;
  return os << ")";
}

Eit view(const sectab_eit_t& t) {
  Eit out{
      t.i_service_id,    t.i_version, t.b_current_next != 0, t.i_ts_id, t.i_network_id, t.i_segment_last_section_number,
      t.i_last_table_id, {}};
  for (const sectab_eit_event_t* e = t.p_first_event; e != nullptr; e = e->p_next)
    out.events.push_back({e->i_event_id, e->i_start_time, e->i_duration, e->i_running_status, e->b_free_ca,
                          values(e->p_first_descriptor)});
  return out;
}

// ---- wire pieces ---------------------------------------------------------------------------------

// The 12 bytes of an event entry.
Bytes event_head(const Event& e, size_t loop_length) {
  return {static_cast<uint8_t>(e.id >> 8),
          static_cast<uint8_t>(e.id & 0xFF),
          static_cast<uint8_t>(e.start >> 32),
          static_cast<uint8_t>(e.start >> 24),
          static_cast<uint8_t>(e.start >> 16),
          static_cast<uint8_t>(e.start >> 8),
          static_cast<uint8_t>(e.start),
          static_cast<uint8_t>(e.duration >> 16),
          static_cast<uint8_t>(e.duration >> 8),
          static_cast<uint8_t>(e.duration),
          static_cast<uint8_t>((e.running & 7) << 5 | (e.free_ca & 1) << 4 | ((loop_length >> 8) & 0x0F)),
          static_cast<uint8_t>(loop_length & 0xFF)};
}
Bytes wire(const std::vector<Event>& events) {
  Bytes out;
  for (const Event& e : events) {
    const Bytes loop = wire(e.descriptors);
    const Bytes entry = join({event_head(e, loop.size()), loop});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

// One section: the header fields, the six fixed payload bytes, then `loop`.
struct EitSection {
  uint8_t table_id = kPresentFollowing;
  uint16_t service_id = kService;
  uint8_t version = 0;
  uint8_t number = 0;
  uint8_t last = 0;
  uint8_t segment_last = 0;
  uint16_t ts_id = kTsId;
  uint16_t network_id = kNetwork;
  uint8_t last_table_id = kPresentFollowing;
};
Bytes eit_section(const Bytes& loop, const EitSection& h = {}) {
  return SectionBuilder::long_form(h.table_id)
      .extension(h.service_id)
      .version(h.version)
      .number(h.number)
      .last_number(h.last)
      .payload(join({{static_cast<uint8_t>(h.ts_id >> 8), static_cast<uint8_t>(h.ts_id & 0xFF),
                      static_cast<uint8_t>(h.network_id >> 8), static_cast<uint8_t>(h.network_id & 0xFF),
                      h.segment_last, h.last_table_id},
                     loop}))
      .bytes();
}
Bytes eit_section(const std::vector<Event>& events, const EitSection& h = {}) {
  return eit_section(wire(events), h);
}

// Event n of a table: one descriptor naming it.
Event event(uint16_t n) {
  return {n, 0xC079120000U + n, 0x000100, 4, 0, {{0x54, {static_cast<uint8_t>(n)}}}};
}

// ---- the decoder on a demultiplexer --------------------------------------------------------------

class EitDecoder : public SubtableDecoderTest<sectab_eit_t, Eit, view, sectab_EmptyEIT> {
protected:
  EitDecoder() : SubtableDecoderTest(kEitPid, sectab_AttachEIT) {}
};

// A table of sections numbered as given, each with its segment_last_section_number, sent in an
// order; the table is complete at the last push only, with the events in section_number order.
struct Completion {
  const char* name;
  uint8_t table_id;
  uint8_t last;
  std::map<uint8_t, uint8_t> segment_last; // section_number -> its segment_last_section_number
  std::vector<uint8_t> order;
};
void PrintTo(const Completion& c, std::ostream* os) {
  *os << c.name;
}

class EitCompletion : public EitDecoder, public ::testing::WithParamInterface<Completion> {};

TEST_P(EitCompletion, DeliversAtTheLastPushOnly) {
  const Completion& c = GetParam();
  for (size_t i = 0; i < c.order.size(); ++i) {
    const uint8_t n = c.order[i];
    EXPECT_EQ(push(eit_section({event(n)}, {.table_id = c.table_id,
                                            .number = n,
                                            .last = c.last,
                                            .segment_last = c.segment_last.at(n),
                                            .last_table_id = c.table_id})),
              Lines{});
    if (i + 1 < c.order.size()) {
      EXPECT_TRUE(tables_.empty()) << "after section " << int{n};
    }
  }
  ASSERT_EQ(tables_.size(), 1U);
  std::vector<Event> events;
  for (const auto& [n, segment_last] : c.segment_last) events.push_back(event(n));
  EXPECT_EQ(tables_[0].events, events);
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, c.table_id, kService}}));
}

const std::map<uint8_t, uint8_t> kPresentFollowingSections = {{0, 1}, {1, 1}};
// Two segments of a schedule table: sections 0 and 1, then 8 and 9; numbers 2 to 7 are unused.
const std::map<uint8_t, uint8_t> kTwoSegments = {{0, 1}, {1, 1}, {8, 9}, {9, 9}};

const Completion kCompletions[] = {
    {"SingleSection", kPresentFollowing, 0, {{0, 0}}, {0}},
    {"PresentFollowingInOrder", kPresentFollowing, 1, kPresentFollowingSections, {0, 1}},
    // Started at 1: tested at 1 (section 0 missing) and again at 0, the section before.
    {"PresentFollowingLastFirst", kPresentFollowing, 1, kPresentFollowingSections, {1, 0}},
    {"TwoSegmentsFromSection0", kSchedule, 9, kTwoSegments, {0, 1, 8, 9}},
    // Started at 8: section 7 never comes, so the test runs when 8 comes round again.
    {"TwoSegmentsFromSection8", kSchedule, 9, kTwoSegments, {8, 9, 0, 1, 8}},
    {"TwoSegmentsFromSection9", kSchedule, 9, kTwoSegments, {9, 0, 1, 8}},
    // Section 0 ends its segment, so section 1 is unused and not awaited, though the last section (2)
    // lies in the same segment.
    {"LastSectionAfterTheSegmentEnd", kSchedule, 2, {{0, 0}, {2, 2}}, {0, 2}},
};
INSTANTIATE_TEST_SUITE_P(Cases, EitCompletion, ::testing::ValuesIn(kCompletions),
                         [](const ::testing::TestParamInfo<Completion>& p) { return p.param.name; });

// A gap inside a segment keeps the table incomplete; its section, once stored, counts the next time
// the last section comes round.
TEST_F(EitDecoder, AMissingSectionInsideASegmentKeepsTheTableIncomplete) {
  auto section = [](uint8_t n) {
    return eit_section({event(n)}, {.table_id = kSchedule, .number = n, .last = 4, .segment_last = 4});
  };
  EXPECT_EQ(push({section(0), section(1), section(2), section(4)}), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(section(3)), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(section(4)), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0].events, (std::vector<Event>{event(0), event(1), event(2), event(3), event(4)}));
}

// The header of the table is the one of the section that opened the collection, whatever the
// others carry.
TEST_F(EitDecoder, TakesTheHeaderFromTheSectionThatOpenedTheCollection) {
  EXPECT_EQ(push(eit_section({event(1)}, {.version = 6,
                                          .number = 1,
                                          .last = 1,
                                          .segment_last = 1,
                                          .ts_id = 0x0ABC,
                                          .network_id = 0x0DEF,
                                          .last_table_id = 0x4F})),
            Lines{});
  EXPECT_EQ(push(eit_section({event(0)}, {.version = 6,
                                          .number = 0,
                                          .last = 1,
                                          .segment_last = 0,
                                          .ts_id = 0x0123,
                                          .network_id = 0x0456,
                                          .last_table_id = 0x4E})),
            Lines{});
  EXPECT_EQ(tables_, (std::vector<Eit>{{kService, 6, true, 0x0ABC, 0x0DEF, 1, 0x4F, {event(0), event(1)}}}));
}

TEST_F(EitDecoder, TheDeliveredVersionIsDroppedUntilItChanges) {
  const Bytes v1 = eit_section({event(1)}, {.version = 1});
  EXPECT_EQ(push({v1, v1, eit_section({event(2)}, {.version = 1})}), Lines{});
  EXPECT_EQ(push(eit_section({event(3)}, {.version = 2})), Lines{});
  ASSERT_EQ(tables_.size(), 2U);
  EXPECT_EQ(tables_[0].events, std::vector<Event>{event(1)});
  EXPECT_EQ(tables_[1].events, std::vector<Event>{event(3)});
}

// The EIT's own spelling of two of its lines.
const HeaderChange kEitHeaderChanges[] = {
    {"Version", 1, 1, "'version_number' differs whereas no discontinuity has occurred"},
    {"LastSectionNumber", 0, 2, "'last_section_number' differs whereas no discontinuity has occured"},
};

// Section n of version v carries one event naming both; each section ends its own segment.
Bytes numbered_section(uint8_t version, uint8_t number, uint8_t last) {
  return eit_section({event(static_cast<uint16_t>(version << 8 | number))},
                     {.version = version, .number = number, .last = last, .segment_last = number});
}

class EitDecoderHeaderChange : public EitDecoder, public ::testing::WithParamInterface<HeaderChange> {};

// The section that shows the change opens the new collection as section 1, so the table is tested
// when section 1 or 0 comes: sending section 1 once more completes it, or is a repeat once it is.
TEST_P(EitDecoderHeaderChange, RestartsTheCollectionWithTheSectionInHand) {
  const HeaderChange& c = GetParam();
  send_header_change(feed_, h_, "EIT decoder", c, numbered_section, tables_);
  EXPECT_EQ(push(numbered_section(c.version, 1, c.last)), Lines{});
  std::vector<Event> events;
  for (uint8_t n = 0; n <= c.last; ++n) events.push_back(event(static_cast<uint16_t>(c.version << 8 | n)));
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0].version, c.version);
  EXPECT_EQ(tables_[0].events, events);
}

INSTANTIATE_TEST_SUITE_P(Cases, EitDecoderHeaderChange, ::testing::ValuesIn(kEitHeaderChanges),
                         [](const ::testing::TestParamInfo<HeaderChange>& p) { return p.param.name; });

// A client that routes a second service's sections to one decoder shows the comparison of the
// service_id.
TEST_F(EitDecoder, AnotherServiceIdRestartsTheCollection) {
  ASSERT_EQ(attach(kPresentFollowing, 1), 0);
  forward_pair(h_, kPresentFollowing, 2, kPresentFollowing, 1);
  EXPECT_EQ(push(eit_section({event(0)}, {.service_id = 1, .number = 0, .last = 1, .segment_last = 1})), Lines{});
  EXPECT_EQ(push(eit_section({event(1)}, {.service_id = 2, .number = 1, .last = 1, .segment_last = 1})),
            Lines{"libsectab error (EIT decoder): 'service_id' differs whereas no TS discontinuity has occurred"});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(eit_section({event(2)}, {.service_id = 2, .number = 0, .last = 1, .segment_last = 1})), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(tables_[0].service_id, 2);
  EXPECT_EQ(tables_[0].events, (std::vector<Event>{event(2), event(1)}));
}

class EitDecoderRefuses : public EitDecoder, public ::testing::WithParamInterface<Refused> {};

TEST_P(EitDecoderRefuses, WritesTheLineAndDropsTheSection) {
  expect_refused(GetParam(), eit_section({event(0)}, {.number = 0, .last = 1, .segment_last = 1}),
                 eit_section({event(1)}, {.number = 1, .last = 1, .segment_last = 1}),
                 {.segment_last = 1, .events = {event(0), event(1)}});
}

const Refused kRefused[] = {
    // Routed under (0x4E, 0), where a decoder is attached for it.
    {"ShortForm", SectionBuilder::short_form(kPresentFollowing).payload({0, 1, 0x21, 0x14, 0, 0x4E}).bytes(),
     "libsectab error (EIT decoder): invalid section (section_syntax_indicator == 0)"},
    {"EmptyPayload", SectionBuilder::long_form(kPresentFollowing).extension(kService).number(1).last_number(1).bytes(),
     "libsectab error (EIT decoder): invalid section (payload of 0 bytes, 6 needed)"},
    {"PayloadOfFiveBytes",
     SectionBuilder::long_form(kPresentFollowing)
         .extension(kService)
         .number(1)
         .last_number(1)
         .payload({0x00, 0x01, 0x21, 0x14, 0x01})
         .bytes(),
     "libsectab error (EIT decoder): invalid section (payload of 5 bytes, 6 needed)"},
    {"NumberPastLast", eit_section({event(2)}, {.number = 2, .last = 1, .segment_last = 1}),
     "libsectab error (EIT decoder): invalid section (section_number 2 > last_section_number 1)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, EitDecoderRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& p) { return p.param.name; });

// ---- the event loop (sectab_DecodeEITSections on records cut at the payload end) -----------------

// With `failing` set, that allocation of the decode fails, and it is the only one that does.
std::vector<Event> decode(const std::vector<Bytes>& sections, size_t failing = 0) {
  SectionRecords chain = section_records(sections);
  sectab_eit_t t;
  sectab_InitEIT(&t, kService, 0, 1, kTsId, kNetwork, 0, kPresentFollowing);
  {
    AllocFailure fail(failing);
    sectab_DecodeEITSections(&t, chain.get());
    EXPECT_EQ(fail.failed(), failing == 0 ? 0U : 1U);
  }
  std::vector<Event> out = view(t).events;
  sectab_EmptyEIT(&t);
  return out;
}

// The example of ETSI EN 300 468: 13 October 1993 12:45:00, and a duration of 1:45:30, kept as the
// wire bits.
TEST(EitDecode, StartTimeAndDurationAreTheWireBits) {
  const Bytes entry = {0x12, 0x34, 0xC0, 0x79, 0x12, 0x45, 0x00, 0x01, 0x45, 0x30, 0x90, 0x00};
  EXPECT_EQ(decode({eit_section(entry)}), (std::vector<Event>{{0x1234, 0xC079124500, 0x014530, 4, 1, {}}}));
}

struct LoopCase {
  const char* name;
  Bytes loop; // the bytes after the six fixed payload bytes
  std::vector<Event> events;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class EitLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(EitLoop, DecodesWhatLiesInsideThePayload) {
  EXPECT_EQ(decode({eit_section(GetParam().loop)}), GetParam().events);
}

const Event kA{0x0A0A, 0xE1A2123000, 0x003000, 1, 0, {}};
const Event kB{0x0B0B, 0xE1A2130000, 0x013000, 2, 1, {}};
const Dr kContent{0x54, {0x12, 0x34}};
const Dr kRating{0x55, {'F', 'R', 'A', 0x05}};

const LoopCase kLoopCases[] = {
    {"NoEvents", {}, {}},
    {"EventWithoutDescriptorsEndingAtThePayloadEnd", wire({kA}), {kA}},
    {"ElevenTrailingBytesAreNoEvent", join({wire({kA}), Bytes(11, 0x0B)}), {kA}},
    {"DescriptorsInWireOrder",
     wire({{0x0A0A, 0xE1A2123000, 0x003000, 1, 0, {kContent, kRating}}, kB}),
     {{0x0A0A, 0xE1A2123000, 0x003000, 1, 0, {kContent, kRating}}, kB}},
    // The descriptor declaring 6 bytes in a loop of 8 is skipped; the next event is read from the
    // byte after it, 2 bytes past the loop's declared end.
    {"DescriptorOverrunningItsLoopIsSkipped",
     join({event_head(kA, 8), wire({kContent}), {0x55, 0x06, 'F', 'R', 'A', 0x05, 0x00, 0x00}, event_head(kB, 0)}),
     {{0x0A0A, 0xE1A2123000, 0x003000, 1, 0, {kContent}}, kB}},
    // A loop declared past the payload end is cut there: the descriptors wholly inside are kept, one
    // cut by the end is not, and no event follows.
    {"LoopPastThePayloadEndIsCut",
     join({wire({kA}), event_head(kB, 0xFFF), wire({kContent, kRating}), {0x4D, 0x10, 'e', 'n', 'g'}}),
     {kA, {0x0B0B, 0xE1A2130000, 0x013000, 2, 1, {kContent, kRating}}}},
    // The length is twelve bits: 0x800, its top bit alone, is cut at the payload end too.
    {"LoopOfTopBitAloneIsCut",
     join({wire({kA}), event_head(kB, 0x800), wire({kContent})}),
     {kA, {0x0B0B, 0xE1A2130000, 0x013000, 2, 1, {kContent}}}},
    // The bytes of an event entry (and one more) inside a cut loop are read as a descriptor of the
    // event before, never as an event.
    {"NoEventInsideACutLoop",
     join({event_head(kA, 100), wire({kContent}), event_head(kB, 0), {0x77}}),
     {{0x0A0A,
       0xE1A2123000,
       0x003000,
       1,
       0,
       {kContent, {0x0B, {0xE1, 0xA2, 0x13, 0x00, 0x00, 0x01, 0x30, 0x00, 0x50, 0x00, 0x77}}}}}},
    // A loop of one byte holds no descriptor: the next event is read from that byte.
    {"LoopOfOneByte", join({event_head(kA, 1), event_head(kB, 0)}), {kA, kB}},
};
INSTANTIATE_TEST_SUITE_P(Cases, EitLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

TEST(EitDecode, EventsOfAChainComeInChainOrder) {
  EXPECT_EQ(decode({eit_section({kB}, {.number = 0, .last = 1}), eit_section({kA, kB}, {.number = 1, .last = 1})}),
            (std::vector<Event>{kB, kA, kB}));
}

// ---- records and allocation failures -------------------------------------------------------------

TEST(EitRecord, InitSetsTheHeaderAndEmptyReleasesTheEvents) {
  sectab_eit_t t;
  sectab_InitEIT(&t, 0x1234, 17, 0, 0x0815, 0x2114, 9, 0x5F);
  sectab_eit_event_t* e = sectab_EITAddEvent(&t, 7, 0xC079124500, 0x014530, 4, 1);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(sectab_EITEventAddDescriptor(e, kContent.tag, 2, kContent.data.data()), nullptr);
  {
    AllocFailure fail(1);
    EXPECT_EQ(sectab_EITAddEvent(&t, 8, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_EQ(view(t),
            (Eit{0x1234, 17, false, 0x0815, 0x2114, 9, 0x5F, {{7, 0xC079124500, 0x014530, 4, 1, {kContent}}}}));
  expect_add_descriptor_out_of_memory(sectab_EITEventAddDescriptor, e, e->p_first_descriptor, kContent);
  sectab_EmptyEIT(&t);
  EXPECT_EQ(t.p_first_event, nullptr);
  EXPECT_EQ(t.i_service_id, 0x1234);
}

TEST_F(EitDecoder, ATableRecordThatCannotBeAllocatedDropsTheSection) {
  expect_lost_table_record(kPresentFollowing, kService, eit_section({event(1), event(2)}),
                           {.events = {event(1), event(2)}});
}

// An event that cannot be allocated is skipped with its descriptors, which go to no other event.
TEST(EitDecode, AnEventThatCannotBeAllocatedIsSkippedWithItsDescriptors) {
  const Bytes section = eit_section({kA, event(1), event(2)});
  EXPECT_EQ(decode({section}, 1), (std::vector<Event>{event(1), event(2)}));
  EXPECT_EQ(decode({section}, 2), (std::vector<Event>{kA, event(2)}));
}

// Whatever allocation fails while a present/following table is pushed (the decoder's attach
// included), nothing leaks and the table is delivered once.
TEST(EitAllocation, EveryAllocationOfAPushCanFail) {
  const Eit t{kService, 2, true, kTsId, kNetwork, 1, kPresentFollowing, {event(0), event(1), event(2)}};
  const std::vector<Bytes> sections = {
      eit_section({event(0), event(1)}, {.version = 2, .number = 0, .last = 1, .segment_last = 1}),
      eit_section({event(2)}, {.version = 2, .number = 1, .last = 1, .segment_last = 1})};
  EXPECT_TRUE((push_delivers_once_whatever_fails<sectab_eit_t, Eit, view, sectab_EmptyEIT>(kEitPid, sectab_AttachEIT,
                                                                                           sections, t)));
}

} // namespace
