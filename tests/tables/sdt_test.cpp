// Service description table: collection on a demultiplexer (order, repeats, versions, header changes,
// discontinuities, refused sections), the service loop, the generator's placement of services and
// its entry bytes, round trips and allocation failures.
#include "tables/sdt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/demux_client.hpp"
#include "support/descriptor_values.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"

namespace {

using namespace sectab::test;
using sectab::test::wire;

constexpr uint16_t kSdtPid = 0x0011;
constexpr uint8_t kActual = 0x42;
constexpr uint16_t kTsId = 0x0001;
constexpr uint16_t kNetwork = 0x2114;
constexpr size_t kSectionSize = 1024;
const std::string kUnableLine = "libsectab error (SDT generator): unable to carry all the descriptors";

// ---- an SDT as plain values ----------------------------------------------------------------------

struct Service {
  uint16_t id;
  int schedule = 1;
  int present = 1;
  uint8_t running = 4;
  int free_ca = 0;
  std::vector<Dr> descriptors;
  bool operator==(const Service&) const = default;
};
struct Sdt {
  uint16_t ts_id = kTsId;
  uint8_t version = 0;
  bool current_next = true;
  uint16_t network_id = kNetwork;
  std::vector<Service> services;
  bool operator==(const Sdt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Service& s) {
  os << "service(0x" << std::hex << s.id << std::dec << ", schedule " << s.schedule << ", present " << s.present
     << ", running " << int{s.running} << ", free_ca " << s.free_ca << ":";
  for (const Dr& d : s.descriptors) os << " " << d;
  return os << ")";
}
std::ostream& operator<<(std::ostream& os, const Sdt& t) {
  os << "sdt(ts 0x" << std::hex << t.ts_id << ", network 0x" << t.network_id << std::dec << ", version "
     << int{t.version} << ", current_next " << t.current_next << ";";
  for (const Service& s : t.services) os << " " << s;
  return os << ")";
}

Sdt view(const sectab_sdt_t& t) {
  Sdt out{t.i_ts_id, t.i_version, t.b_current_next != 0, t.i_network_id, {}};
  for (const sectab_sdt_service_t* s = t.p_first_service; s != nullptr; s = s->p_next)
    out.services.push_back({s->i_service_id, s->b_eit_schedule, s->b_eit_present, s->i_running_status, s->b_free_ca,
                            values(s->p_first_descriptor)});
  return out;
}

// ---- wire pieces ---------------------------------------------------------------------------------

// The 5 bytes of a service entry, reserved bits set.
Bytes service_head(const Service& s, size_t loop_length) {
  return {static_cast<uint8_t>(s.id >> 8), static_cast<uint8_t>(s.id & 0xFF),
          static_cast<uint8_t>(0xFC | (s.schedule & 1) << 1 | (s.present & 1)),
          static_cast<uint8_t>((s.running & 7) << 5 | (s.free_ca & 1) << 4 | ((loop_length >> 8) & 0x0F)),
          static_cast<uint8_t>(loop_length & 0xFF)};
}
Bytes wire(const std::vector<Service>& services) {
  Bytes out;
  for (const Service& s : services) {
    const Bytes loop = wire(s.descriptors);
    const Bytes entry = join({service_head(s, loop.size()), loop});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}
// original_network_id and reserved_future_use, then the bytes given.
Bytes payload(const Bytes& loop, uint16_t network_id = kNetwork) {
  return join({{static_cast<uint8_t>(network_id >> 8), static_cast<uint8_t>(network_id & 0xFF), 0xFF}, loop});
}
Bytes payload(const std::vector<Service>& services, uint16_t network_id = kNetwork) {
  return payload(wire(services), network_id);
}

struct SdtSection {
  uint16_t ts_id = kTsId;
  uint8_t version = 0;
  uint8_t number = 0;
  uint8_t last = 0;
  bool current_next = true;
};
Bytes sdt_section(const Bytes& payload, const SdtSection& h = {}) {
  return SectionBuilder::long_form(kActual)
      .private_indicator(true)
      .extension(h.ts_id)
      .version(h.version)
      .current_next(h.current_next)
      .number(h.number)
      .last_number(h.last)
      .payload(payload)
      .bytes();
}

// ---- the decoder on a demultiplexer --------------------------------------------------------------

class SdtDecoder : public SubtableDecoderTest<sectab_sdt_t, Sdt, view, sectab_EmptySDT> {
protected:
  SdtDecoder() : SubtableDecoderTest(kSdtPid, sectab_AttachSDT) {}
};

const Service kNews{0x0101, 0, 1, 1, 0, {{0x48, {0x01, 0x00, 0x04, 'N', 'e', 'w', 's'}}}};
const Service kMovies{0x0102, 1, 0, 4, 1, {{0x48, {0x01, 0x00, 0x00}}, {0x5D, {}}}};
const Service kRadio{0xFFFF, 1, 1, 7, 1, {}};
const Service kOff{0x0000, 0, 0, 0, 0, {}};

// The demultiplexer starts with its discontinuity flag set: the first section finds it, clears it
// and opens the collection without a line.
TEST_F(SdtDecoder, DeliversATableOfOneSectionFromTheFirstSection) {
  EXPECT_EQ(h_->b_discontinuity, 1);
  const Sdt expected{0x0815, 7, true, 0xFFFE, {kNews, kMovies, kRadio, kOff}};
  EXPECT_EQ(push(sdt_section(payload(expected.services, 0xFFFE), {.ts_id = 0x0815, .version = 7})), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, kActual, 0x0815}}));
  EXPECT_EQ(tables_, std::vector<Sdt>{expected});
}

// Services come in section_number order; original_network_id is that of the section that opened
// the collection.
TEST_F(SdtDecoder, TwoSectionsReceivedLastFirstAreDeliveredOnceInSectionOrder) {
  EXPECT_EQ(push(sdt_section(payload({kRadio}, 0x0002), {.version = 3, .number = 1, .last = 1})), Lines{});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(sdt_section(payload({kNews, kMovies}, 0x0001), {.version = 3, .number = 0, .last = 1})), Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>{{kTsId, 3, true, 0x0002, {kNews, kMovies, kRadio}}}));
}

TEST_F(SdtDecoder, TheDeliveredVersionIsDroppedUntilItOrItsCurrentNextChanges) {
  const Bytes v1 = sdt_section(payload({kNews}), {.version = 1});
  EXPECT_EQ(push(v1), Lines{});
  ASSERT_EQ(tables_.size(), 1U);
  EXPECT_EQ(push({v1, v1, sdt_section(payload({kMovies}), {.version = 1})}), Lines{});
  EXPECT_EQ(tables_.size(), 1U);
  EXPECT_EQ(push(sdt_section(payload({kMovies}), {.version = 1, .current_next = false})), Lines{});
  EXPECT_EQ(push(sdt_section(payload({kRadio}), {.version = 2})), Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>{{kTsId, 1, true, kNetwork, {kNews}},
                                       {kTsId, 1, false, kNetwork, {kMovies}},
                                       {kTsId, 2, true, kNetwork, {kRadio}}}));
}

TEST_F(SdtDecoder, ARepeatedSectionNumberReplacesTheStoredOne) {
  EXPECT_EQ(push({sdt_section(payload({kNews}), {.number = 0, .last = 1}),
                  sdt_section(payload({kMovies}), {.number = 0, .last = 1}),
                  sdt_section(payload({kRadio}), {.number = 1, .last = 1})}),
            Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>{{kTsId, 0, true, kNetwork, {kMovies, kRadio}}}));
}

// The reset clears what was delivered: after a break the same version is delivered again.
TEST_F(SdtDecoder, AfterADiscontinuityTheDeliveredVersionIsDeliveredAgain) {
  const Bytes section = sdt_section(payload({kNews}), {.version = 5});
  EXPECT_EQ(push(section), Lines{});
  const std::string line = break_continuity();
  EXPECT_EQ(push(section), Lines{line});
  EXPECT_EQ(push(section), Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>(2, {kTsId, 5, true, kNetwork, {kNews}})));
}

TEST_F(SdtDecoder, ADiscontinuityDiscardsAPartialCollection) {
  EXPECT_EQ(push(sdt_section(payload({kNews}), {.number = 0, .last = 1})), Lines{});
  const std::string line = break_continuity();
  EXPECT_EQ(push(sdt_section(payload({kRadio}), {.number = 1, .last = 1})), Lines{line});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(sdt_section(payload({kMovies}), {.number = 0, .last = 1})), Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>{{kTsId, 0, true, kNetwork, {kMovies, kRadio}}}));
}

class SdtDecoderRefuses : public SdtDecoder, public ::testing::WithParamInterface<Refused> {};

TEST_P(SdtDecoderRefuses, WritesTheLineAndDropsTheSection) {
  expect_refused(GetParam(), sdt_section(payload({kNews}), {.number = 0, .last = 1}),
                 sdt_section(payload({kMovies}), {.number = 1, .last = 1}),
                 {kTsId, 0, true, kNetwork, {kNews, kMovies}});
}

const Refused kRefused[] = {
    // Routed under (0x42, 0), where a decoder is attached for it.
    {"ShortForm", SectionBuilder::short_form(kActual).payload(payload({kRadio})).bytes(),
     "libsectab error (SDT decoder): invalid section (section_syntax_indicator == 0)"},
    {"EmptyPayload", sdt_section({}, {.number = 1, .last = 1}),
     "libsectab error (SDT decoder): invalid section (payload of 0 bytes, 3 needed)"},
    {"PayloadOfTwoBytes", sdt_section({0x21, 0x14}, {.number = 1, .last = 1}),
     "libsectab error (SDT decoder): invalid section (payload of 2 bytes, 3 needed)"},
    {"NumberPastLast", sdt_section(payload({kRadio}), {.number = 2, .last = 1}),
     "libsectab error (SDT decoder): invalid section (section_number 2 > last_section_number 1)"},
};
INSTANTIATE_TEST_SUITE_P(Cases, SdtDecoderRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& p) { return p.param.name; });

// Section n of version v carries one service naming both.
Bytes numbered_section(uint8_t version, uint8_t number, uint8_t last) {
  return sdt_section(payload({Service{static_cast<uint16_t>(version << 8 | number), 1, 1, 4, 0, {}}}),
                     {.version = version, .number = number, .last = last});
}

class SdtDecoderHeaderChange : public SdtDecoder, public ::testing::WithParamInterface<HeaderChange> {};

TEST_P(SdtDecoderHeaderChange, RestartsTheCollectionWithTheSectionInHand) {
  const HeaderChange& c = GetParam();
  send_header_change(feed_, h_, "SDT decoder", c, numbered_section, tables_);
  Sdt expected{kTsId, c.version, true, kNetwork, {}};
  for (uint8_t n = 0; n <= c.last; ++n)
    expected.services.push_back({static_cast<uint16_t>(c.version << 8 | n), 1, 1, 4, 0, {}});
  EXPECT_EQ(tables_, std::vector<Sdt>{expected});
}

INSTANTIATE_TEST_SUITE_P(Cases, SdtDecoderHeaderChange, ::testing::ValuesIn(kHeaderChanges),
                         [](const ::testing::TestParamInfo<HeaderChange>& p) { return p.param.name; });

// A demultiplexer gives a decoder the sections of its own pair only; a client that routes a second
// transport_stream_id to it shows the comparison of that field.
TEST_F(SdtDecoder, AnotherTransportStreamIdRestartsTheCollection) {
  ASSERT_EQ(attach(kActual, 1), 0);
  forward_pair(h_, kActual, 2, kActual, 1);
  EXPECT_EQ(push(sdt_section(payload({kNews}), {.ts_id = 1, .number = 0, .last = 1})), Lines{});
  EXPECT_EQ(
      push(sdt_section(payload({kMovies}), {.ts_id = 2, .number = 1, .last = 1})),
      Lines{"libsectab error (SDT decoder): 'transport_stream_id' differs whereas no TS discontinuity has occured"});
  EXPECT_TRUE(tables_.empty());
  EXPECT_EQ(push(sdt_section(payload({kRadio}), {.ts_id = 2, .number = 0, .last = 1})), Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>{{2, 0, true, kNetwork, {kRadio, kMovies}}}));
  EXPECT_TRUE(new_calls_.empty());
}

// A section longer than a PSI decoder's 1024 bytes reaches the SDT decoder whole.
TEST_F(SdtDecoder, DecodesASectionOf4096Bytes) {
  std::vector<Service> services;
  for (uint16_t id = 1; id <= 15; ++id) services.push_back({id, 1, 1, 4, 0, {filled(0x48, 255)}});
  services.push_back({16, 1, 1, 4, 0, {filled(0x48, 144)}});
  const Bytes section = sdt_section(payload(services));
  ASSERT_EQ(section.size(), 4096U);
  EXPECT_EQ(push(section), Lines{});
  EXPECT_EQ(tables_, (std::vector<Sdt>{{kTsId, 0, true, kNetwork, services}}));
}

// ---- the service loop (sectab_DecodeSDTSections on records cut at the payload end) ---------------

// With `failing` set, that allocation of the decode fails, and it is the only one that does.
Sdt decode(const std::vector<Bytes>& sections, size_t failing = 0) {
  SectionRecords chain = section_records(sections);
  sectab_sdt_t t;
  sectab_InitSDT(&t, kTsId, 0, 1, kNetwork);
  {
    AllocFailure fail(failing);
    sectab_DecodeSDTSections(&t, chain.get());
    EXPECT_EQ(fail.failed(), failing == 0 ? 0U : 1U);
  }
  Sdt out = view(t);
  sectab_EmptySDT(&t);
  return out;
}

struct LoopCase {
  const char* name;
  Bytes loop; // the bytes after original_network_id and reserved_future_use
  std::vector<Service> services;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class SdtLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(SdtLoop, DecodesWhatLiesInsideThePayload) {
  EXPECT_EQ(decode({sdt_section(payload(GetParam().loop))}).services, GetParam().services);
}

const Service kA{0x0A0A, 1, 0, 2, 1, {}};
const Service kB{0x0B0B, 0, 1, 3, 0, {}};
const Dr kName{0x48, {0x01, 0x01, 'P', 0x01, 'S'}};

const LoopCase kLoopCases[] = {
    {"NoServices", {}, {}},
    {"FourTrailingBytesAreNoService", join({wire({kA}), {0x0B, 0x0B, 0xFD, 0x60}}), {kA}},
    {"LoopEndingAtThePayloadEnd",
     wire({kA, {0x0B0B, 0, 1, 3, 0, {kName, {0x5D, {}}}}}),
     {kA, {0x0B0B, 0, 1, 3, 0, {kName, {0x5D, {}}}}}},
    // The service is kept without descriptors and nothing after it is read, though whole
    // descriptors and an entry follow.
    {"LoopPastThePayloadEndEndsTheSection",
     join({wire({kA}), service_head(kB, 0xFFF), wire({kName}), wire({kA})}),
     {kA, kB}},
    {"LoopOneBytePastThePayloadEnd", join({wire({kA}), service_head(kB, 8), wire({kName})}), {kA, kB}},
    // The length is twelve bits: 0x800, its top bit alone, runs past the payload end too.
    {"LoopOfTopBitAloneEndsTheSection", join({wire({kA}), service_head(kB, 0x800), wire({kA})}), {kA, kB}},
    // The descriptor declaring 5 bytes in a loop of 6 is skipped; the next service starts where it
    // leads, 3 bytes past the loop's declared end.
    {"DescriptorOverrunningItsLoopIsSkipped",
     join({service_head(kA, 6), {0x5D, 0x00}, {0x48, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, service_head(kB, 0)}),
     {{0x0A0A, 1, 0, 2, 1, {{0x5D, {}}}}, kB}},
    {"OverrunningDescriptorLeadingPastThePayloadEnd",
     join({service_head(kA, 2), {0x48, 0x10}, service_head(kB, 0)}),
     {kA}},
    // A loop of one byte holds no descriptor: the next service is read from that byte.
    {"LoopOfOneByte", join({service_head(kA, 1), service_head(kB, 0)}), {kA, kB}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SdtLoop, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& p) { return p.param.name; });

// A section abandoned at an overrunning loop does not stop the sections after it.
TEST(SdtDecode, TheNextSectionOfTheChainIsDecodedAfterAnAbandonedOne) {
  const Sdt t = decode({sdt_section(payload(join({service_head(kA, 0x100), wire({kName})})), {.number = 0, .last = 1}),
                        sdt_section(payload({kB}), {.number = 1, .last = 1})});
  EXPECT_EQ(t.services, (std::vector<Service>{kA, kB}));
}

// ---- the generator -------------------------------------------------------------------------------

// Fills a table record through the Init and Add functions; the caller empties it.
void build(sectab_sdt_t& t, const Sdt& s) {
  sectab_InitSDT(&t, s.ts_id, s.version, s.current_next ? 1 : 0, s.network_id);
  for (const Service& v : s.services) {
    sectab_sdt_service_t* service = sectab_SDTAddService(&t, v.id, v.schedule, v.present, v.running, v.free_ca);
    ASSERT_NE(service, nullptr);
    for (const Dr& d : v.descriptors)
      ASSERT_NE(sectab_SDTServiceAddDescriptor(service, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()),
                nullptr);
  }
}

Generated generate(const Sdt& s) {
  sectab_sdt_t t;
  build(t, s);
  Generated g = generate_sections(sectab_GenSDTSections, t);
  sectab_EmptySDT(&t);
  return g;
}

// The sections expected for `s` with these payloads, numbered from 0.
std::vector<Bytes> sections_for(const Sdt& s, const std::vector<Bytes>& payloads) {
  std::vector<Bytes> out;
  for (size_t n = 0; n < payloads.size(); ++n)
    out.push_back(sdt_section(payloads[n], {.ts_id = s.ts_id,
                                            .version = s.version,
                                            .number = static_cast<uint8_t>(n),
                                            .last = static_cast<uint8_t>(payloads.size() - 1),
                                            .current_next = s.current_next}));
  return out;
}

// One section of 15 bytes: section_length 12.
TEST(GenSdt, AnEmptyTableIsOneSectionOfLength12) {
  const Generated g = generate(Sdt{0xBEEF, 31, false, 0x2114, {}});
  EXPECT_EQ(g.lines, Lines{});
  Bytes expected{0x42, 0xF0, 0x0C, 0xBE, 0xEF, 0xFE, 0x00, 0x00, 0x21, 0x14, 0xFF};
  append_crc32(expected);
  EXPECT_EQ(g.sections, std::vector<Bytes>{expected});
}

struct EntryCase {
  const char* name;
  Service service;
  uint8_t byte2, byte3, byte4;
};
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class GenSdtEntry : public ::testing::TestWithParam<EntryCase> {};

// Flags are written from any non-zero value, free_CA_mode from its low bit, running_status from its
// low 3 bits; descriptors_loop_length shares byte 3 with them.
TEST_P(GenSdtEntry, WritesTheServiceBytes) {
  const EntryCase& c = GetParam();
  const Generated g = generate(Sdt{kTsId, 0, true, kNetwork, {c.service}});
  ASSERT_EQ(g.sections.size(), 1U);
  const Bytes& s = g.sections[0];
  ASSERT_GE(s.size(), 16U + 4);
  EXPECT_EQ(Bytes(s.begin() + 11, s.begin() + 16),
            (Bytes{static_cast<uint8_t>(c.service.id >> 8), static_cast<uint8_t>(c.service.id & 0xFF), c.byte2, c.byte3,
                   c.byte4}));
  EXPECT_EQ(Bytes(s.begin() + 16, s.end() - 4), wire(c.service.descriptors));
}

const EntryCase kEntryCases[] = {
    {"AllClear", {0x0001, 0, 0, 0, 0, {}}, 0xFC, 0x00, 0x00},
    {"Schedule", {0x0002, 1, 0, 0, 0, {}}, 0xFE, 0x00, 0x00},
    {"Present", {0x0003, 0, 1, 0, 0, {}}, 0xFD, 0x00, 0x00},
    {"AllSet", {0xFFFF, 1, 1, 7, 1, {}}, 0xFF, 0xF0, 0x00},
    {"FlagsOfTwoRunningStatusNine", {0x1234, 2, 2, 9, 2, {}}, 0xFF, 0x20, 0x00},
    {"FreeCaThree", {0x1234, 0, 0, 4, 3, {}}, 0xFC, 0x90, 0x00},
    {"LoopLengthAbove255", {0x0100, 0, 1, 4, 1, {filled(0x48, 255), filled(0x49, 255)}}, 0xFD, 0x92, 0x02},
};
INSTANTIATE_TEST_SUITE_P(Cases, GenSdtEntry, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& p) { return p.param.name; });

// A service of 776 bytes: one per section when several follow.
Service large(uint16_t id) {
  return {id, 1, 1, 4, 0, {filled(0x80, 255), filled(0x81, 255), filled(0x82, 255)}};
}

TEST(GenSdt, SplitsIntoNumberedSectionsThatAllCarryTheLastNumber) {
  const Sdt t{0x0815, 9, true, kNetwork, {large(1), large(2), large(3)}};
  const Generated g = generate(t);
  EXPECT_EQ(g.lines, Lines{});
  ASSERT_EQ(g.sections.size(), 3U);
  for (uint8_t n = 0; n < 3; ++n) {
    const Bytes& s = g.sections[n];
    EXPECT_EQ(s[0], 0x42);
    EXPECT_EQ(s[1] & 0xF0, 0xF0);
    EXPECT_EQ((Bytes{s[6], s[7]}), (Bytes{n, 2}));
  }
  EXPECT_EQ(g.sections, sections_for(t, {payload({large(1)}), payload({large(2)}), payload({large(3)})}));
}

// The boundary of a service that moves because its only descriptor would end past offset 1020: the
// first section ends at offset 787 with the service before, the next starts with it whole.
TEST(GenSdt, MovedServiceGoldenBoundary) {
  const Service moved{0x0B0B, 0, 1, 1, 0, {filled(0x48, 227)}};
  const Generated g = generate(Sdt{0x0815, 2, true, 0x2114, {large(0x0A0A), moved}});
  EXPECT_EQ(g.lines, Lines{});
  ASSERT_EQ(g.sections.size(), 2U);
  const Bytes& s0 = g.sections[0];
  const Bytes& s1 = g.sections[1];
  ASSERT_EQ(s0.size(), 787U + 4);
  EXPECT_EQ(Bytes(s0.begin(), s0.begin() + 16),
            (Bytes{0x42, 0xF3, 0x14, 0x08, 0x15, 0xC5, 0x00, 0x01, 0x21, 0x14, 0xFF, 0x0A, 0x0A, 0xFF, 0x83, 0x03}));
  ASSERT_EQ(s1.size(), 11U + 5 + 229 + 4);
  EXPECT_EQ(Bytes(s1.begin(), s1.begin() + 18), (Bytes{0x42, 0xF0, 0xF6, 0x08, 0x15, 0xC5, 0x01, 0x01, 0x21, 0x14, 0xFF,
                                                       0x0B, 0x0B, 0xFD, 0x20, 0xE5, 0x48, 0xE3}));
}

struct PlacementCase {
  const char* name;
  std::vector<Service> services;
  std::vector<std::vector<Service>> sections; // the services of each section expected, as carried
  bool unable = false;                        // the "unable to carry" line is expected
};
void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<PlacementCase> placement_cases() {
  // After large(1) at offset 11, the payload ends at offset 787: 233 bytes are left.
  const Service a = large(1);
  auto a_ending_at = [&](size_t end) { // a with a 4th descriptor so that it ends at `end`
    Service s = a;
    s.descriptors.push_back(filled(0x83, static_cast<uint8_t>(end - 787 - 2)));
    return s;
  };
  auto with = [](uint16_t id, std::vector<Dr> d) { return Service{id, 1, 1, 4, 0, std::move(d)}; };
  const Service none = with(2, {});                          // 5 bytes
  const Service ends_at_1020 = with(2, {filled(0x48, 226)}); // 233 bytes
  const Service one_over = with(2, {filled(0x48, 227)});
  const Service last_fits = with(2, {filled(0x4D, 100), filled(0x48, 124)});
  const Service last_over = with(2, {filled(0x4D, 100), filled(0x48, 125)});
  const Service middle_over = with(2, {filled(0x4D, 100), filled(0x48, 200), filled(0x5D, 1)});
  // 1009 bytes, the room of an empty section, and one more.
  const Service fills_empty = with(3, {filled(0x80, 255), filled(0x81, 255), filled(0x82, 255), filled(0x83, 231)});
  const Service one_too_many = with(3, {filled(0x80, 255), filled(0x81, 255), filled(0x82, 255), filled(0x83, 232)});
  const Service one_too_many_carried = with(3, {filled(0x80, 255), filled(0x81, 255), filled(0x82, 255)});
  const Service huge =
      with(3, {filled(0x80, 255), filled(0x81, 255), filled(0x82, 255), filled(0x83, 255), filled(0x84, 255)});
  const Service huge_carried = one_too_many_carried;
  const Service small = with(4, {kName});

  return {
      {"Empty", {}, {{}}},
      {"ServiceEndingAtTheLastPayloadByteStays", {a, ends_at_1020}, {{a, ends_at_1020}}},
      // Not left in the full section without its only (or last) descriptor: the service moves whole.
      {"ServiceWhoseOnlyDescriptorOverflowsMoves", {a, one_over}, {{a}, {one_over}}},
      {"ServiceWhoseLastDescriptorEndsAtTheLastByteStays", {a, last_fits}, {{a, last_fits}}},
      {"ServiceWhoseLastDescriptorOverflowsMoves", {a, last_over}, {{a}, {last_over}}},
      {"ServiceOverflowingBeforeItsLastDescriptorMoves", {a, middle_over}, {{a}, {middle_over}}},
      // An entry without descriptors needs its 5 bytes before the CRC_32.
      {"EntryWithoutDescriptorsEndingAtTheLastByteStays", {a_ending_at(1015), none}, {{a_ending_at(1015), none}}},
      {"EntryWithoutDescriptorsMovesWhenFourBytesRemain", {a_ending_at(1016), none}, {{a_ending_at(1016)}, {none}}},
      {"EntryWithoutDescriptorsMovesWhenNoByteRemains", {a_ending_at(1020), none}, {{a_ending_at(1020)}, {none}}},
      // An empty section holds 1009 bytes: a service of that size moves into one, whole.
      {"ServiceFillingAnEmptySectionMoves", {none, fills_empty}, {{none}, {fills_empty}}},
      // One byte more and no section can hold it: it stays and carries what fits.
      {"ServiceOneByteTooLargeForAnySectionStays", {none, one_too_many}, {{none, one_too_many_carried}}, true},
      {"TooLargeServiceStaysAfterOtherContent", {none, huge, small}, {{none, huge_carried, small}}, true},
      {"TooLargeServiceFirstInItsSectionStaysThere", {huge, small}, {{huge_carried, small}}, true},
      // Counted only up to where it stops fitting, the same service moves after a large one, and the
      // new section carries what fits of it.
      {"TooLargeServiceMovesWhenCountedPartly", {a, huge, small}, {{a}, {huge_carried, small}}, true},
  };
}

class SdtPlacement : public SdtDecoder, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(SdtPlacement, GeneratesTheExpectedSections) {
  const PlacementCase& c = GetParam();
  const Sdt t{0x0815, 4, true, kNetwork, c.services};
  const Generated g = generate(t);
  EXPECT_EQ(g.lines, c.unable ? Lines{kUnableLine} : Lines{});
  std::vector<Bytes> payloads;
  for (const std::vector<Service>& s : c.sections) payloads.push_back(payload(s));
  const std::vector<Bytes> expected = sections_for(t, payloads);
  ASSERT_EQ(g.sections.size(), expected.size());
  for (size_t n = 0; n < expected.size(); ++n) {
    EXPECT_LE(g.sections[n].size(), kSectionSize);
    EXPECT_EQ(g.sections[n], expected[n]) << "section " << n;
  }
}

// Generate, packetize, push into a demultiplexer: the SDT decoder delivers the table (less what could
// not be carried).
TEST_P(SdtPlacement, RoundTripsThroughADemultiplexer) {
  const PlacementCase& c = GetParam();
  const Generated g = generate(Sdt{0x0815, 4, true, kNetwork, c.services});
  ASSERT_FALSE(g.sections.empty());
  EXPECT_EQ(push(g.sections), Lines{});
  Sdt carried{0x0815, 4, true, kNetwork, {}};
  for (const std::vector<Service>& s : c.sections) carried.services.insert(carried.services.end(), s.begin(), s.end());
  EXPECT_EQ(tables_, std::vector<Sdt>{carried});
}

INSTANTIATE_TEST_SUITE_P(Cases, SdtPlacement, ::testing::ValuesIn(placement_cases()),
                         [](const ::testing::TestParamInfo<PlacementCase>& p) { return p.param.name; });

TEST_F(SdtDecoder, AManySectionTableRoundTrips) {
  Sdt t{0xFFFF, 17, false, 0x0001, {}};
  for (uint16_t id = 0; id < 200; ++id)
    t.services.push_back({id,
                          id & 1,
                          (id >> 1) & 1,
                          static_cast<uint8_t>(id & 7),
                          (id >> 3) & 1,
                          {filled(0x48, static_cast<uint8_t>(id % 40)), filled(0x5D, 3)}});
  const Generated g = generate(t);
  EXPECT_EQ(g.lines, Lines{});
  ASSERT_GT(g.sections.size(), 3U);
  EXPECT_EQ(push(g.sections), Lines{});
  EXPECT_EQ(tables_, std::vector<Sdt>{t});
}

// One service per section.
TEST(GenSdt, AtMost256Sections) {
  Sdt t{kTsId, 0, true, kNetwork, {}};
  for (uint16_t id = 0; id < 256; ++id) t.services.push_back(large(id));
  const Generated full = generate(t);
  t.services.push_back(large(256));
  expect_at_most_256_sections(full, generate(t));
}

// ---- records and allocation failures -------------------------------------------------------------

TEST(SdtRecord, AddFunctionsOutOfMemoryLeaveTheListsAlone) {
  sectab_sdt_t t;
  build(t, Sdt{kTsId, 0, true, kNetwork, {kNews}});
  {
    AllocFailure fail(1);
    EXPECT_EQ(sectab_SDTAddService(&t, 2, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  for (size_t n : {1, 2}) { // the descriptor record, then its data
    AllocFailure fail(n);
    EXPECT_EQ(sectab_SDTServiceAddDescriptor(t.p_first_service, 0x5D, 1, kName.data.data()), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_EQ(view(t).services, std::vector<Service>{kNews});
  sectab_EmptySDT(&t);
  EXPECT_EQ(t.p_first_service, nullptr);
}

TEST(SdtRecord, GenerateOutOfMemoryReturnsNull) {
  sectab_sdt_t t;
  build(t, Sdt{kTsId, 0, true, kNetwork, {large(1), large(2)}});
  EXPECT_EQ(generate_out_of_memory(sectab_GenSDTSections, t), 4U); // two sections, each a record and its buffer
  sectab_EmptySDT(&t);
}

TEST_F(SdtDecoder, ATableRecordThatCannotBeAllocatedDropsTheSection) {
  expect_lost_table_record(kActual, kTsId, sdt_section(payload({kNews, kMovies})),
                           {kTsId, 0, true, kNetwork, {kNews, kMovies}});
}

// A service that cannot be allocated is skipped with its descriptors, which go to no other service;
// the services after it are read where they are.
TEST(SdtDecode, AServiceThatCannotBeAllocatedIsSkippedWithItsDescriptors) {
  const Service first{0x0001, 1, 1, 4, 0, {}};
  const Bytes section = sdt_section(payload({first, kMovies, kNews}));
  EXPECT_EQ(decode({section}, 1).services, (std::vector<Service>{kMovies, kNews}));
  EXPECT_EQ(decode({section}, 2).services, (std::vector<Service>{first, kNews}));
}

// Whatever allocation fails while a two-section table is pushed (the decoder's attach included),
// nothing leaks and the table is delivered once.
TEST(SdtAllocation, EveryAllocationOfAPushCanFail) {
  const Sdt t{kTsId, 3, true, kNetwork, {kNews, kMovies, kRadio}};
  const std::vector<Bytes> sections = {sdt_section(payload({kNews, kMovies}), {.version = 3, .number = 0, .last = 1}),
                                       sdt_section(payload({kRadio}), {.version = 3, .number = 1, .last = 1})};
  EXPECT_TRUE((push_delivers_once_whatever_fails<sectab_sdt_t, Sdt, view, sectab_EmptySDT>(kSdtPid, sectab_AttachSDT,
                                                                                           sections, t)));
}

} // namespace
