// Subtable demultiplexer: routing by (table_id, table_id_extension), the new-subtable callback, the
// detach of every subtable decoder, the shared continuity state, the attach and detach refusals of
// the decoders that sit on it, and allocation failures.
#include "demux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/demux_client.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"
#include "tables/eit.h"
#include "tables/pat.h"
#include "tables/sdt.h"

namespace {

using namespace sectab::test;

constexpr uint16_t kPid = 0x0012;

// ---- a client's own entries --------------------------------------------------------------------

// A section as an entry of the client's own received it.
struct Received {
  sectab_decoder_t* decoder;
  uint8_t table_id;
  uint16_t extension;
  uint8_t number;
  size_t size; // 3 + section_length
  bool operator==(const Received&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Received& r) {
  return os << "received(0x" << std::hex << int{r.table_id} << ", 0x" << r.extension << std::dec << ", #"
            << int{r.number} << ", " << r.size << " bytes)";
}
using Log = std::vector<Received>;

// The subtable callback of the client's entries: logs the section into p_cb_data and releases it.
void log_section(sectab_decoder_t* decoder, void* data, sectab_psi_section_t* s) {
  static_cast<Log*>(data)->push_back({decoder, s->i_table_id, s->i_extension, s->i_number, 3U + s->i_length});
  sectab_DeletePSISections(s);
}

// A section of the pair whose one payload byte is its section_number.
Bytes section(uint8_t table_id, uint16_t extension, uint8_t number = 0, uint8_t last = 0) {
  return SectionBuilder::long_form(table_id)
      .extension(extension)
      .number(number)
      .last_number(last)
      .payload({number})
      .bytes();
}

class Demux : public DemuxTest {
protected:
  Demux() : DemuxTest(kPid) {}
  Received received(uint8_t table_id, uint16_t extension, uint8_t number = 0, size_t size = 13) const {
    return {h_, table_id, extension, number, size};
  }
};

TEST_F(Demux, EachPairGoesToItsOwnEntryOnly) {
  // Two extensions of one table_id, and two table_ids of one extension.
  Log eit1, eit2, sdt_actual, sdt_other;
  add_bare_entry(h_, 0x4E, 0x0001, log_section, &eit1);
  add_bare_entry(h_, 0x4E, 0x0002, log_section, &eit2);
  add_bare_entry(h_, 0x42, 0x0001, log_section, &sdt_actual);
  add_bare_entry(h_, 0x46, 0x0001, log_section, &sdt_other);
  EXPECT_EQ(
      push({section(0x46, 1), section(0x4E, 2, 0, 1), section(0x42, 1), section(0x4E, 1), section(0x4E, 2, 1, 1)}),
      Lines{});
  EXPECT_EQ(eit1, Log{received(0x4E, 1)});
  EXPECT_EQ(eit2, (Log{received(0x4E, 2, 0), received(0x4E, 2, 1)}));
  EXPECT_EQ(sdt_actual, Log{received(0x42, 1)});
  EXPECT_EQ(sdt_other, Log{received(0x46, 1)});
  EXPECT_TRUE(new_calls_.empty());
}

// The callback is asked with the handle pushed into; what it attaches for the pair receives the
// section that revealed the pair, and the later sections without asking again.
TEST_F(Demux, AnUnseenPairAsksOnceAndItsNewEntryGetsTheRevealingSection) {
  Log log;
  on_new_ = [&](sectab_handle h, uint8_t table_id, uint16_t extension) {
    add_bare_entry(h, table_id, extension, log_section, &log);
  };
  EXPECT_EQ(push({section(0x4F, 0x1234, 0, 1), section(0x4F, 0x1234, 1, 1)}), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, 0x4F, 0x1234}}));
  EXPECT_EQ(log, (Log{received(0x4F, 0x1234, 0), received(0x4F, 0x1234, 1)}));
}

// Nothing is remembered of a declined pair: each of its sections asks again and is released.
TEST_F(Demux, ADeclinedPairAsksAgainForEverySection) {
  EXPECT_EQ(push({section(0x42, 1, 0, 2), section(0x42, 1, 1, 2), section(0x42, 1, 2, 2)}), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>(3, {h_, 0x42, 1})));
  EXPECT_EQ(demux()->p_first_subdec, nullptr);
}

TEST_F(Demux, AnEntryAttachedForAnotherPairOnlyGetsTheSectionsOfThatPair) {
  Log other;
  bool attached = false;
  on_new_ = [&](sectab_handle h, uint8_t, uint16_t) {
    if (!attached) add_bare_entry(h, 0x46, 0x0001, log_section, &other);
    attached = true;
  };
  EXPECT_EQ(push({section(0x42, 1), section(0x46, 1), section(0x42, 1, 0, 1), section(0x46, 1, 0, 1)}), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, 0x42, 1}, {h_, 0x42, 1}}));
  EXPECT_EQ(other, (Log(2, received(0x46, 1))));
}

// A short-form section (a TDT) has no table_id_extension on the wire and goes under (table_id, 0).
TEST_F(Demux, AShortFormSectionIsRoutedUnderExtensionZero) {
  Log log;
  on_new_ = [&](sectab_handle h, uint8_t table_id, uint16_t extension) {
    add_bare_entry(h, table_id, extension, log_section, &log);
  };
  const Bytes tdt = SectionBuilder::short_form(0x70).payload({0xC0, 0x79, 0x12, 0x45, 0x00}).bytes();
  EXPECT_EQ(push({tdt, tdt}), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, 0x70, 0}}));
  EXPECT_EQ(log, (Log(2, received(0x70, 0, 0, 8))));
}

// A buffer of 4096 bytes: section_length 4093 is the longest section.
TEST_F(Demux, ReassemblesSectionsOf4096Bytes) {
  Log log;
  add_bare_entry(h_, 0x50, 1, log_section, &log);
  const Bytes longest = SectionBuilder::long_form(0x50).extension(1).payload(Bytes(4084, 0xA5)).bytes();
  ASSERT_EQ(longest.size(), 4096U);
  EXPECT_EQ(push(longest), Lines{});
  EXPECT_EQ(log, Log{received(0x50, 1, 0, 4096)});
  const Bytes over = SectionBuilder::long_form(0x50).extension(1).payload(Bytes(4085, 0xA5)).bytes();
  EXPECT_EQ(push({over, longest}), Lines{"libsectab error (PSI decoder): PSI section too long"});
  EXPECT_EQ(log, (Log(2, received(0x50, 1, 0, 4096))));
}

TEST(DemuxWithoutNewCallback, ReleasesTheSectionsOfPairsWithoutEntry) {
  sectab_handle h = sectab_AttachDemux(nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  Feed feed(kPid);
  EXPECT_EQ(feed.push(h, {section(0x42, 1), section(0x4E, 7)}), Lines{});
  Log log;
  add_bare_entry(h, 0x4E, 7, log_section, &log);
  EXPECT_EQ(feed.push(h, {section(0x42, 1), section(0x4E, 7)}), Lines{});
  EXPECT_EQ(log, (Log{{h, 0x4E, 7, 0, 13}}));
  sectab_DetachDemux(h);
}

// ---- detach ------------------------------------------------------------------------------------

// The detach function of an entry of the client's own: logs the pair it is called with, then takes
// its entry out of the list and frees it.
void log_detach(sectab_demux_t* demux, uint8_t table_id, uint16_t extension) {
  sectab_demux_subdec_t* entry = sectab_demuxGetSubDec(demux, table_id, extension);
  ASSERT_NE(entry, nullptr);
  static_cast<std::vector<uint32_t>*>(entry->p_cb_data)->push_back(uint32_t{table_id} << 16 | extension);
  sectab_demux_subdec_t** link = &demux->p_first_subdec;
  while (*link != entry) link = &(*link)->p_next;
  *link = entry->p_next;
  std::free(entry);
}

TEST(DemuxDetach, DetachesFromTheLastAttachedToTheFirst) {
  sectab_handle h = sectab_AttachDemux(nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<uint32_t> detached;
  for (uint16_t extension : {1, 2, 0x1234})
    add_bare_entry(h, 0x4E, extension, log_section, &detached)->pf_detach = log_detach;
  StderrCapture cap;
  sectab_DetachDemux(h);
  EXPECT_EQ(cap.lines(), Lines{});
  EXPECT_EQ(detached, (std::vector<uint32_t>{0x4E1234, 0x4E0002, 0x4E0001}));
}

// A bare entry (pf_detach null) among subtable decoders of this library, at each place of the list.
// The decoders look themselves up from the head of the list as they detach; the sanitizer proves that
// no walk meets the bare entry once it is freed, that its p_cb_data is left alone, and that each
// decoder releases the section it holds.
class DemuxBareEntry : public ::testing::TestWithParam<int> {};

TEST_P(DemuxBareEntry, IsFreedAloneAndLeavesTheOtherDetachesAWalkableList) {
  sectab_handle h = sectab_AttachDemux(nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  Log client_data; // on the stack: freeing it would be caught
  for (int place = 0; place <= 2; ++place) {
    if (place == GetParam()) add_bare_entry(h, 0x70, 0, log_section, &client_data);
    if (place == 0) {
      EXPECT_EQ(sectab_AttachSDT(h, 0x42, 1, nullptr, nullptr), 0);
    }
    if (place == 1) {
      EXPECT_EQ(sectab_AttachEIT(h, 0x4E, 1, nullptr, nullptr), 0);
    }
  }
  // Each decoder holds a section of a table it has not completed.
  Feed feed(kPid);
  EXPECT_EQ(
      feed.push(h,
                {SectionBuilder::long_form(0x42).extension(1).last_number(1).payload({0, 1, 0xFF}).bytes(),
                 SectionBuilder::long_form(0x4E).extension(1).last_number(1).payload({0, 1, 0, 1, 1, 0x4E}).bytes()}),
      Lines{});
  StderrCapture cap;
  sectab_DetachDemux(h);
  EXPECT_EQ(cap.lines(), Lines{});
  EXPECT_TRUE(client_data.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, DemuxBareEntry, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == 0 ? "Oldest" : p.param == 1 ? "Middle" : "Newest");
                         });

TEST_F(Demux, DetachReleasesASectionHalfReassembled) {
  const Bytes two =
      Packetizer(kPid).packetize(SectionBuilder::long_form(0x42).extension(1).payload(Bytes(300, 0x11)).bytes());
  ASSERT_EQ(two.size(), 2 * kTsPacketSize);
  push_packets(h_, Bytes(two.begin(), two.begin() + kTsPacketSize));
  EXPECT_NE(h_->p_current_section, nullptr);
  // TearDown detaches the demultiplexer; the leak checker proves the section is released.
}

// ---- the decoders of this library on a demultiplexer -------------------------------------------

using Ids = std::vector<uint16_t>;

Ids service_ids(const sectab_sdt_t& t) {
  Ids out;
  for (const sectab_sdt_service_t* s = t.p_first_service; s != nullptr; s = s->p_next) out.push_back(s->i_service_id);
  return out;
}
Ids event_ids(const sectab_eit_t& t) {
  Ids out;
  for (const sectab_eit_event_t* e = t.p_first_event; e != nullptr; e = e->p_next) out.push_back(e->i_event_id);
  return out;
}
constexpr auto kOnSdt = Delivered<Ids>::callback<sectab_sdt_t, service_ids, sectab_EmptySDT>;
constexpr auto kOnEit = Delivered<Ids>::callback<sectab_eit_t, event_ids, sectab_EmptyEIT>;

// An SDT section with one service, and an EIT present/following section with one event.
Bytes sdt_section(uint16_t ts_id, uint8_t number, uint8_t last, uint16_t service_id) {
  return SectionBuilder::long_form(0x42)
      .extension(ts_id)
      .number(number)
      .last_number(last)
      .payload(
          {0x00, 0x01, 0xFF, static_cast<uint8_t>(service_id >> 8), static_cast<uint8_t>(service_id), 0xFD, 0x80, 0x00})
      .bytes();
}
Bytes eit_section(uint16_t service_id, uint8_t number, uint8_t last, uint16_t event_id) {
  return SectionBuilder::long_form(0x4E)
      .extension(service_id)
      .number(number)
      .last_number(last)
      .payload({0x00, 0x01, 0x00, 0x01, last, 0x4E, static_cast<uint8_t>(event_id >> 8), static_cast<uint8_t>(event_id),
                0xC0, 0x79, 0x12, 0x45, 0x00, 0x01, 0x45, 0x30, 0x80, 0x00})
      .bytes();
}

class DemuxTables : public Demux {
protected:
  void attach_both() {
    ASSERT_EQ(sectab_AttachSDT(h_, 0x42, 1, kOnSdt, &sdt_), 0);
    ASSERT_EQ(sectab_AttachEIT(h_, 0x4E, 5, kOnEit, &eit_), 0);
  }
  Delivered<Ids> sdt_;
  Delivered<Ids> eit_;
};

// One continuity state for the PID: after a break, the first subtable decoder that receives a
// section resets its own collection and clears the flag; the other one goes on with what it holds.
struct SharedBreak {
  const char* name;
  bool sdt_first; // which decoder receives the first section after the break
};
// By its name: gtest would print the raw bytes of the struct, padding included.
void PrintTo(const SharedBreak& b, std::ostream* os) {
  *os << b.name;
}
class DemuxSharedDiscontinuity : public DemuxTables, public ::testing::WithParamInterface<SharedBreak> {};

TEST_P(DemuxSharedDiscontinuity, OnlyTheFirstDecoderToReceiveASectionResets) {
  attach_both();
  EXPECT_EQ(push({sdt_section(1, 0, 1, 0x0100), eit_section(5, 0, 1, 0x0200)}), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  const Bytes sdt1 = sdt_section(1, 1, 1, 0x0101);
  const Bytes eit1 = eit_section(5, 1, 1, 0x0201);
  // A section of a pair without decoder reaches no decoder: the flag stays up.
  const std::string line = break_continuity();
  EXPECT_EQ(push(section(0x4F, 5)), Lines{line});
  EXPECT_EQ(h_->b_discontinuity, 1);
  EXPECT_EQ(push(GetParam().sdt_first ? sdt1 : eit1), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(push(GetParam().sdt_first ? eit1 : sdt1), Lines{});
  // The decoder that went on completes its table with the section it held before the break.
  Delivered<Ids>& went_on = GetParam().sdt_first ? eit_ : sdt_;
  Delivered<Ids>& reset = GetParam().sdt_first ? sdt_ : eit_;
  EXPECT_EQ(went_on.tables, (std::vector<Ids>{GetParam().sdt_first ? Ids{0x0200, 0x0201} : Ids{0x0100, 0x0101}}));
  EXPECT_TRUE(reset.tables.empty());
  // The other one needs a section 0 sent after the break.
  EXPECT_EQ(push(GetParam().sdt_first ? sdt_section(1, 0, 1, 0x0110) : eit_section(5, 0, 1, 0x0210)), Lines{});
  EXPECT_EQ(reset.tables, (std::vector<Ids>{GetParam().sdt_first ? Ids{0x0110, 0x0101} : Ids{0x0210, 0x0201}}));
}

INSTANTIATE_TEST_SUITE_P(Orders, DemuxSharedDiscontinuity,
                         ::testing::Values(SharedBreak{"SdtFirst", true}, SharedBreak{"EitFirst", false}),
                         [](const ::testing::TestParamInfo<SharedBreak>& p) { return p.param.name; });

TEST_F(DemuxTables, ADecoderDetachedAloneLeavesTheOthersAtWork) {
  attach_both();
  EXPECT_EQ(push({sdt_section(1, 0, 1, 0x0100), eit_section(5, 0, 1, 0x0200)}), Lines{});
  StderrCapture cap;
  sectab_DetachSDT(demux(), 0x42, 1); // holding section 0: the leak checker sees it released
  EXPECT_EQ(cap.lines(), Lines{});
  EXPECT_EQ(sectab_demuxGetSubDec(demux(), 0x42, 1), nullptr);
  ASSERT_NE(sectab_demuxGetSubDec(demux(), 0x4E, 5), nullptr);
  EXPECT_EQ(push({sdt_section(1, 1, 1, 0x0101), eit_section(5, 1, 1, 0x0201)}), Lines{});
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, 0x42, 1}}));
  EXPECT_TRUE(sdt_.tables.empty());
  EXPECT_EQ(eit_.tables, (std::vector<Ids>{{0x0200, 0x0201}}));
}

// An entry that another table's decoder, or the client, registered for the pair is not the SDT's
// (or EIT's) to release: its record is of another type. The detach refuses it with the line for an
// unknown pair, and the entry works on.
TEST_F(DemuxTables, DetachLeavesAnEntryOfAnotherKindAlone) {
  attach_both();
  Log logged;
  add_bare_entry(h_, 0x42, 7, log_section, &logged);
  EXPECT_EQ(push(eit_section(5, 0, 1, 0x0200)), Lines{});
  StderrCapture cap;
  sectab_DetachSDT(demux(), 0x4E, 5);
  sectab_DetachSDT(demux(), 0x42, 7);
  sectab_DetachEIT(demux(), 0x42, 1);
  EXPECT_EQ(cap.lines(),
            (Lines{"libsectab error (SDT Decoder): No such SDT decoder (table_id == 0x4e,extension == 0x05)",
                   "libsectab error (SDT Decoder): No such SDT decoder (table_id == 0x42,extension == 0x07)",
                   "libsectab error (EIT Decoder): No such EIT decoder (table_id == 0x42,extension == 0x01)"}));
  EXPECT_EQ(push({eit_section(5, 1, 1, 0x0201), sdt_section(7, 0, 0, 0x0100)}), Lines{});
  EXPECT_EQ(eit_.tables, (std::vector<Ids>{{0x0200, 0x0201}}));
  EXPECT_EQ(logged.size(), 1U);
}

// Only a demultiplexer's handle carries a list of subtable decoders.
TEST(DemuxAttach, ADecoderIsNotAttachedToAnotherKindOfHandle) {
  std::vector<uint16_t> programs;
  sectab_handle pat = sectab_AttachPAT(
      [](void* data, sectab_pat_t* t) {
        for (const sectab_pat_program_t* p = t->p_first_program; p != nullptr; p = p->p_next)
          static_cast<std::vector<uint16_t>*>(data)->push_back(p->i_number);
        sectab_EmptyPAT(t);
        std::free(t);
      },
      &programs);
  ASSERT_NE(pat, nullptr);
  Delivered<Ids> tables;
  StderrCapture cap;
  EXPECT_EQ(sectab_AttachSDT(pat, 0x00, 1, kOnSdt, &tables), 1);
  EXPECT_EQ(sectab_AttachEIT(pat, 0x00, 1, kOnEit, &tables), 1);
  EXPECT_EQ(cap.lines(), Lines{});
  Feed feed(0x0000);
  EXPECT_EQ(feed.push(pat, SectionBuilder::long_form(0x00).extension(1).payload({0x00, 0x07, 0xE1, 0x00}).bytes()),
            Lines{});
  EXPECT_EQ(programs, std::vector<uint16_t>{7});
  EXPECT_TRUE(tables.tables.empty());
  sectab_DetachPAT(pat);
}

struct SecondAttach {
  const char* name;
  bool eit; // which decoder the second attach is of
  uint8_t table_id;
  uint16_t extension;
  const char* line;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const SecondAttach& c, std::ostream* os) {
  *os << c.name;
}
class DemuxSecondAttach : public DemuxTables, public ::testing::WithParamInterface<SecondAttach> {};

// A pair has one decoder: a second attach, of either table, writes its line and leaves the first.
TEST_P(DemuxSecondAttach, IsRefusedWithItsLine) {
  const SecondAttach& c = GetParam();
  Delivered<Ids> first, second;
  ASSERT_EQ(sectab_AttachSDT(h_, c.table_id, c.extension, kOnSdt, &first), 0);
  StderrCapture cap;
  EXPECT_EQ(c.eit ? sectab_AttachEIT(h_, c.table_id, c.extension, kOnEit, &second)
                  : sectab_AttachSDT(h_, c.table_id, c.extension, kOnSdt, &second),
            1);
  EXPECT_EQ(cap.lines(), Lines{c.line});
  ASSERT_NE(demux()->p_first_subdec, nullptr);
  EXPECT_EQ(demux()->p_first_subdec->p_next, nullptr);
  EXPECT_EQ(
      push(
          SectionBuilder::long_form(c.table_id).extension(c.extension).payload({0, 1, 0xFF, 0, 9, 0xFC, 0, 0}).bytes()),
      Lines{});
  EXPECT_EQ(first.tables, std::vector<Ids>{{9}});
  EXPECT_TRUE(second.tables.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DemuxSecondAttach,
    ::testing::Values(
        SecondAttach{"Sdt", false, 0x42, 0x01,
                     "libsectab error (SDT decoder): Already a decoder for (table_id == 0x42,extension == 0x01)"},
        SecondAttach{"EitOnAnSdtPair", true, 0x46, 0x1234,
                     "libsectab error (EIT decoder): Already a decoder for (table_id == 0x46,extension == 0x1234)"}),
    [](const ::testing::TestParamInfo<SecondAttach>& p) { return p.param.name; });

// A detach for a pair that has no decoder writes its line and leaves the decoders as they are: the
// SDT collected before it is completed after it.
TEST_F(DemuxTables, DetachOfAnUnknownPairChangesNothing) {
  attach_both();
  EXPECT_EQ(push(sdt_section(1, 0, 1, 0x0100)), Lines{});
  StderrCapture cap;
  sectab_DetachSDT(demux(), 0x42, 2);
  sectab_DetachEIT(demux(), 0x4F, 0x0105);
  EXPECT_EQ(cap.lines(),
            (Lines{"libsectab error (SDT Decoder): No such SDT decoder (table_id == 0x42,extension == 0x02)",
                   "libsectab error (EIT Decoder): No such EIT decoder (table_id == 0x4f,extension == 0x105)"}));
  EXPECT_EQ(push(sdt_section(1, 1, 1, 0x0101)), Lines{});
  EXPECT_EQ(sdt_.tables, (std::vector<Ids>{{0x0100, 0x0101}}));
  EXPECT_NE(sectab_demuxGetSubDec(demux(), 0x4E, 5), nullptr);
}

// ---- allocation failures -----------------------------------------------------------------------

TEST(DemuxAllocation, AttachReturnsNullWithNothingAllocated) {
  const size_t runs = for_each_allocation_failure([](const AllocFailure& fail) {
    sectab_handle h = sectab_AttachDemux(nullptr, nullptr);
    EXPECT_EQ(h == nullptr, fail.triggered());
    if (h != nullptr) sectab_DetachDemux(h);
  });
  EXPECT_EQ(runs, 2U); // the handle and the demultiplexer record
}

struct SubtableAttach {
  const char* name;
  int (*attach)(sectab_handle, uint8_t, uint16_t);
  void (*detach)(sectab_demux_t*, uint8_t, uint16_t);
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const SubtableAttach& c, std::ostream* os) {
  *os << c.name;
}
class DemuxSubtableAllocation : public Demux, public ::testing::WithParamInterface<SubtableAttach> {};

TEST_P(DemuxSubtableAllocation, AttachReturnsOneWithNothingAllocated) {
  const SubtableAttach& c = GetParam();
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    StderrCapture cap;
    const int rc = c.attach(h_, 0x4E, 1);
    EXPECT_EQ(cap.lines(), Lines{});
    EXPECT_EQ(rc, fail.triggered() ? 1 : 0);
    EXPECT_EQ(sectab_demuxGetSubDec(demux(), 0x4E, 1) == nullptr, fail.triggered());
    if (rc == 0) c.detach(demux(), 0x4E, 1);
    EXPECT_EQ(demux()->p_first_subdec, nullptr);
  });
  EXPECT_EQ(runs, 2U); // the entry and the decoder record
}

INSTANTIATE_TEST_SUITE_P(Tables, DemuxSubtableAllocation,
                         ::testing::Values(SubtableAttach{"Sdt",
                                                          [](sectab_handle h, uint8_t t, uint16_t e) {
                                                            return sectab_AttachSDT(h, t, e, nullptr, nullptr);
                                                          },
                                                          sectab_DetachSDT},
                                           SubtableAttach{"Eit",
                                                          [](sectab_handle h, uint8_t t, uint16_t e) {
                                                            return sectab_AttachEIT(h, t, e, nullptr, nullptr);
                                                          },
                                                          sectab_DetachEIT}),
                         [](const ::testing::TestParamInfo<SubtableAttach>& p) { return p.param.name; });

} // namespace
