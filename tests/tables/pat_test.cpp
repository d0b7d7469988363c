// Program association table: collection from packets (order, repeats, version and header changes,
// discontinuities, refused sections), the generator's splitting and entry bytes, round trips and
// allocation failures.
#include "tables/pat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/alloc_failure.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"

namespace sectab::test {
namespace {

using Lines = std::vector<std::string>;

// Number and PID of one program, compared memberwise so that gtest can check whole lists and print
// readable differences.
struct Program {
  uint16_t number;
  uint16_t pid;
  friend bool operator==(const Program&, const Program&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Program& p) {
    // std::hex is sticky, so std::dec has to follow the PID; without it later numbers on the same
    // stream would come out in hexadecimal.
    return os << "{" << p.number << ", 0x" << std::hex << p.pid << std::dec << "}";
  }
};
using Programs = std::vector<Program>;

// A copy of a delivered PAT that owns its data, so it stays usable after the callback has released
// the library's record.
struct Table {
  uint16_t ts_id;
  uint8_t version;
  int current_next;
  Programs programs;
  friend bool operator==(const Table&, const Table&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Table& t) {
    // The version is a uint8_t, which a stream would print as a character; int{} makes it a
    // number.
    os << "PAT{ts " << t.ts_id << ", v" << int{t.version} << ", cn " << t.current_next << ", [";
    for (const Program& p : t.programs) os << p << " ";
    return os << "]}";
  }
};

// Walks the linked list from its head and keeps its order, so comparing the result also checks the
// order of the programs.
Programs programs_of(const sectab_pat_t& pat) {
  Programs out;
  for (const sectab_pat_program_t* p = pat.p_first_program; p != nullptr; p = p->p_next)
    out.push_back({p->i_number, p->i_pid});
  return out;
}

// Programs n .. n + count - 1 with PIDs 0x100 + n ...
Programs make_programs(uint16_t first, size_t count) {
  Programs out;
  for (size_t i = 0; i < count; ++i) {
    // The PID depends on the program number alone, so adjoining ranges join up: make_programs(1,
    // 1) followed by make_programs(2, 1) equals make_programs(1, 2). Several tests state their
    // expected table that way.
    const auto n = static_cast<uint16_t>(first + i);
    out.push_back({n, static_cast<uint16_t>(0x100 + n)});
  }
  return out;
}

// Joins the parts in argument order, which the callers make the order of the section numbers.
Programs concat(std::initializer_list<Programs> parts) {
  Programs out;
  for (const Programs& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds the PAT payload without the library: a big-endian program number, then three reserved
// bits set to 1 and the 13-bit PID. {1, 0x0100} becomes 00 01 E1 00.
Bytes entries(const Programs& programs) {
  Bytes out;
  for (const Program& p : programs) {
    out.push_back(static_cast<uint8_t>(p.number >> 8));
    out.push_back(static_cast<uint8_t>(p.number & 0xFF));
    out.push_back(static_cast<uint8_t>(0xE0 | (p.pid >> 8)));
    out.push_back(static_cast<uint8_t>(p.pid & 0xFF));
  }
  return out;
}

// The defaults describe a complete table in one section, number 0 of last 0. Tests fill it with
// designated initializers, which must follow the declaration order, so moving a field breaks those
// that name it.
struct PatSection {
  uint16_t ts_id = 1;
  uint8_t version = 0;
  uint8_t number = 0;
  uint8_t last = 0;
  Programs programs;
  bool current_next = true;
};

// Nothing here checks number against last, which lets a test build a section numbered past its
// last one.
Bytes pat_section(const PatSection& s) {
  return SectionBuilder::long_form(0x00)
      .extension(s.ts_id)
      .version(s.version)
      .current_next(s.current_next)
      .number(s.number)
      .last_number(s.last)
      .payload(entries(s.programs))
      .bytes();
}

// Attaches a fresh decoder for each test and gathers what it delivers. Pushed packets reach on_pat
// through the handle, on_pat appends to tables_, and take() hands the tables over and empties the
// store.
class PatDecoder : public ::testing::Test {
protected:
  void SetUp() override {
    handle_ = sectab_AttachPAT(&PatDecoder::on_pat, this);
    ASSERT_NE(handle_, nullptr);
  }
  // gtest runs this even when the assertion in SetUp failed, so the handle passed here can be
  // null.
  void TearDown() override { sectab_DetachPAT(handle_); }

  // The callback owns the record it receives. Its contents are copied first, because
  // sectab_EmptyPAT releases the program list that programs_of walks.
  static void on_pat(void* data, sectab_pat_t* pat) {
    static_cast<PatDecoder*>(data)->tables_.push_back(
        {pat->i_ts_id, pat->i_version, pat->b_current_next, programs_of(*pat)});
    sectab_EmptyPAT(pat);
    // sectab_EmptyPAT releases only the list; the record itself is a separate heap block and has
    // to be freed after it.
    std::free(pat);
  }

  // Each call starts the sections in a new packet, continuing the continuity counter.
  void push(const std::vector<Bytes>& sections) { push_packets(handle_, packer_.packetize(sections)); }
  // Wraps the single section in a vector by name, so the call goes to the overload that takes a
  // list of sections.
  void push(const Bytes& section) { push(std::vector<Bytes>{section}); }
  void push(const PatSection& s) { push(pat_section(s)); }

  // The tables delivered since the last call.
  std::vector<Table> take() {
    std::vector<Table> out;
    // The swap leaves tables_ empty, so a later take() shows only what arrived in between.
    out.swap(tables_);
    return out;
  }

  sectab_handle handle_ = nullptr;
  // Its continuity counter runs on from push to push. A test that feeds the handle from another
  // Packetizer must replace this one before it calls push again, or the decoder sees a jump.
  Packetizer packer_{0x0000};
  std::vector<Table> tables_;
};

TEST_F(PatDecoder, OneSectionIsDeliveredByThePacketThatCompletesIt) {
  const Programs programs = make_programs(1, 60); // 248 bytes: two packets
  // The section takes 8 header bytes, 60 * 4 entry bytes and 4 CRC bytes, 252 in total: too long
  // for one packet's payload of at most 184 bytes, short enough for two.
  const Bytes ts = packer_.packetize(pat_section({.ts_id = 0x0815, .version = 4, .programs = programs}));
  ASSERT_EQ(ts.size(), 2 * kTsPacketSize);
  StderrCapture cap;
  // Only the first packet goes in, so the section is still incomplete and nothing may be delivered
  // yet.
  push_packets(handle_, Bytes(ts.begin(), ts.begin() + kTsPacketSize));
  EXPECT_TRUE(take().empty());
  push_packets(handle_, Bytes(ts.begin() + kTsPacketSize, ts.end()));
  EXPECT_EQ(take(), (std::vector<Table>{{0x0815, 4, 1, programs}}));
  EXPECT_EQ(cap.lines(), Lines{});
}

// The parameter lists the section numbers in the order in which they are sent.
class PatOrder : public PatDecoder, public ::testing::WithParamInterface<std::vector<uint8_t>> {};

TEST_P(PatOrder, ThreeSectionsAreDeliveredWhenTheLastMissingOneArrives) {
  // The parts differ in size and in program numbers, so a swapped, lost or doubled section would
  // show in the result.
  const Programs part[3] = {make_programs(1, 3), make_programs(10, 2), make_programs(20, 4)};
  StderrCapture cap;
  const std::vector<uint8_t> order = GetParam();
  for (size_t i = 0; i < order.size(); ++i) {
    const uint8_t n = order[i];
    push({.version = 2, .number = n, .last = 2, .programs = part[n]});
    // Before the last push the table must still be incomplete; the delivery itself is checked
    // after the loop.
    if (i + 1 < order.size()) {
      EXPECT_TRUE(take().empty()) << "after section " << int{n};
    }
  }
  // The programs come out by section number and not by arrival: the order 2, 0, 1 also has to give
  // part 0, part 1, part 2.
  EXPECT_EQ(take(), (std::vector<Table>{{1, 2, 1, concat({part[0], part[1], part[2]})}}));
  EXPECT_EQ(cap.lines(), Lines{});
}

// In the second order the section with the highest number comes first, so its arrival alone must
// not count as completion.
INSTANTIATE_TEST_SUITE_P(Orders, PatOrder,
                         ::testing::Values(std::vector<uint8_t>{0, 1, 2}, std::vector<uint8_t>{2, 0, 1}));

TEST_F(PatDecoder, ARepeatedSectionReplacesTheStoredCopy) {
  push({.number = 0, .last = 1, .programs = make_programs(1, 2)});
  // Same header as the stored section 0 but other programs, so the result tells which copy was
  // kept: 50, 51, 52 and then 90, without 1 and 2.
  push({.number = 0, .last = 1, .programs = make_programs(50, 3)});
  push({.number = 1, .last = 1, .programs = make_programs(90, 1)});
  EXPECT_EQ(take(), (std::vector<Table>{{1, 0, 1, concat({make_programs(50, 3), make_programs(90, 1)})}}));
}

TEST_F(PatDecoder, TheDeliveredVersionIsDeliveredOnce) {
  // Sent once before the capture and three times after it; only the first copy may produce a
  // table.
  const PatSection v1 = {.ts_id = 7, .version = 1, .programs = make_programs(1, 2)};
  push(v1);
  ASSERT_EQ(take().size(), 1U);
  StderrCapture cap;
  for (int i = 0; i < 3; ++i) push(v1);
  // Another transport_stream_id with the same version and current_next is a repeat as well.
  push({.ts_id = 8, .version = 1, .programs = make_programs(5, 1)});
  // After delivery a different ts_id is passed over silently, whereas during a collection it
  // writes a line and starts over, as PatHeaderChange shows.
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(cap.lines(), Lines{});
}

TEST_F(PatDecoder, ANewVersionOrCurrentNextAfterDeliveryIsCollectedWithoutALine) {
  push({.version = 1, .programs = make_programs(1, 1)});
  ASSERT_EQ(take().size(), 1U);
  StderrCapture cap;
  // The version stays at 1 and only current_next changes. With last at 0 this one section is a
  // complete table, delivered at once.
  push({.version = 1, .programs = make_programs(2, 1), .current_next = false});
  // Opens version 2 with one section still missing, so the take() that follows may return only the
  // table with current_next 0.
  push({.version = 2, .number = 0, .last = 1, .programs = make_programs(3, 1)});
  EXPECT_EQ(take(), (std::vector<Table>{{1, 1, 0, make_programs(2, 1)}}));
  push({.version = 2, .number = 1, .last = 1, .programs = make_programs(4, 1)});
  EXPECT_EQ(take(), (std::vector<Table>{{1, 2, 1, make_programs(3, 2)}}));
  EXPECT_EQ(cap.lines(), Lines{});
}

// A header field that differs from the table being collected: its line, the sections collected so
// far are discarded and the section that differs starts the new collection. Of two fields that
// differ, the first compared is named.
struct HeaderChange {
  // Becomes the suffix of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  PatSection changed; // section 0 of the new table
  // The sections that complete the table begun by changed. In the ts_id case changed is section 1
  // and this holds section 0, so the new collection is also shown to start at a number other than
  // 0.
  std::vector<PatSection> rest;
  // Holds only programs of changed and rest; programs 1 and 2 from the discarded collection must
  // not appear.
  Table expected;
  const char* line;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const HeaderChange& c, std::ostream* os) {
  *os << c.name;
}

class PatHeaderChange : public PatDecoder, public ::testing::WithParamInterface<HeaderChange> {};

TEST_P(PatHeaderChange, WritesItsLineAndStartsOver) {
  const HeaderChange& c = GetParam();
  // The common starting point: section 0 of two, with section 1 outstanding, so a collection is
  // open when the changed section arrives.
  push({.ts_id = 1, .version = 1, .number = 0, .last = 1, .programs = make_programs(1, 2)});
  StderrCapture cap;
  push(c.changed);
  // Compares the whole captured output, so a second line for the same section would fail the test
  // too.
  EXPECT_EQ(cap.lines(), Lines{c.line});
  for (const PatSection& s : c.rest) push(s);
  EXPECT_EQ(take(), std::vector<Table>{c.expected});
}

// The cases vary the starting point of ts_id 1, version 1 and last 1. The case that changes both
// ts_id and version fixes the comparison order: transport_stream_id comes before version_number.
// With last raised to 2, three sections are needed before delivery.
INSTANTIATE_TEST_SUITE_P(
    Fields, PatHeaderChange,
    ::testing::Values(
        HeaderChange{"version",
                     {.ts_id = 1, .version = 2, .number = 0, .last = 1, .programs = make_programs(30, 1)},
                     {{.ts_id = 1, .version = 2, .number = 1, .last = 1, .programs = make_programs(40, 1)}},
                     {1, 2, 1, concat({make_programs(30, 1), make_programs(40, 1)})},
                     "libsectab error (PAT decoder): 'version_number' differs whereas no discontinuity has occured"},
        HeaderChange{"ts_id",
                     {.ts_id = 2, .version = 1, .number = 1, .last = 1, .programs = make_programs(30, 1)},
                     {{.ts_id = 2, .version = 1, .number = 0, .last = 1, .programs = make_programs(40, 1)}},
                     {2, 1, 1, concat({make_programs(40, 1), make_programs(30, 1)})},
                     "libsectab error (PAT decoder): 'transport_stream_id' differs whereas no TS discontinuity has "
                     "occured"},
        // Two fields at once: the line of the first field compared, only.
        HeaderChange{"ts_id_and_version",
                     {.ts_id = 2, .version = 2, .number = 0, .last = 1, .programs = make_programs(30, 1)},
                     {{.ts_id = 2, .version = 2, .number = 1, .last = 1, .programs = make_programs(40, 1)}},
                     {2, 2, 1, concat({make_programs(30, 1), make_programs(40, 1)})},
                     "libsectab error (PAT decoder): 'transport_stream_id' differs whereas no TS discontinuity has "
                     "occured"},
        HeaderChange{"last_section_number",
                     {.ts_id = 1, .version = 1, .number = 0, .last = 2, .programs = make_programs(30, 1)},
                     {{.ts_id = 1, .version = 1, .number = 1, .last = 2, .programs = make_programs(40, 1)},
                      {.ts_id = 1, .version = 1, .number = 2, .last = 2, .programs = make_programs(50, 1)}},
                     {1, 1, 1, concat({make_programs(30, 1), make_programs(40, 1), make_programs(50, 1)})},
                     "libsectab error (PAT decoder): 'last_section_number' differs whereas no discontinuity has "
                     "occured"}),
    [](const ::testing::TestParamInfo<HeaderChange>& info) { return std::string(info.param.name); });

TEST_F(PatDecoder, AfterADiscontinuityTheSameVersionIsDeliveredAgain) {
  const Bytes section = pat_section({.version = 3, .programs = make_programs(1, 2)});
  // This section of 20 bytes fits in one packet, which carries counter 0; hence the decoder
  // expects 1 next.
  push(section);
  ASSERT_EQ(take().size(), 1U);
  Packetizer jumped(0x0000, 9); // the decoder expects 1
  StderrCapture cap;
  push_packets(handle_, jumped.packetize(section));
  EXPECT_EQ(cap.lines(), Lines{"libsectab error (PSI decoder): TS discontinuity (received 9, expected 1) for PID 0"});
  // Without the jump this would be a repeat of a delivered version and be ignored; the
  // discontinuity makes the decoder forget the delivery.
  EXPECT_EQ(take(), (std::vector<Table>{{1, 3, 1, make_programs(1, 2)}}));
  // The section that was accepted after the jump has cleared the flag.
  EXPECT_EQ(handle_->b_discontinuity, 0);
}

TEST_F(PatDecoder, ADiscontinuityDiscardsAPartialCollection) {
  push({.number = 0, .last = 1, .programs = make_programs(1, 1)});
  Packetizer jumped(0x0000, 5);
  StderrCapture cap;
  // The jump and the missing section 1 arrive in the same packet. Had section 0 survived, the
  // table would be complete here.
  push_packets(handle_, jumped.packetize(pat_section({.number = 1, .last = 1, .programs = make_programs(2, 1)})));
  EXPECT_EQ(cap.lines(), Lines{"libsectab error (PSI decoder): TS discontinuity (received 5, expected 1) for PID 0"});
  EXPECT_TRUE(take().empty()); // section 0 went with the reset
  // The jumped packet carried counter 5, so the shared packer resumes at 6 to avoid a second
  // discontinuity.
  packer_ = Packetizer(0x0000, 6);
  push({.number = 0, .last = 1, .programs = make_programs(3, 1)});
  // Program 3 is from the new section 0, program 2 from the section 1 that came with the jump:
  // that section was kept and opened the new collection.
  EXPECT_EQ(take(), (std::vector<Table>{{1, 0, 1, concat({make_programs(3, 1), make_programs(2, 1)})}}));
}

TEST_F(PatDecoder, AnotherTableIdIsRefusedAndChangesNothing) {
  // The payload is a valid program list, so the table_id is the only reason for the refusal.
  const Bytes pmt = SectionBuilder::long_form(0x02).extension(1).payload(entries(make_programs(1, 1))).bytes();
  {
    StderrCapture cap;
    push(pmt);
    EXPECT_EQ(cap.lines(), Lines{"libsectab error (PAT decoder): invalid section (table_id == 0x02)"});
  }
  EXPECT_EQ(handle_->b_discontinuity, 1); // still pending: the refused section did not clear it
  push({.number = 0, .last = 1, .programs = make_programs(1, 1)});
  {
    StderrCapture cap;
    // This time the foreign section arrives between the two halves of a table.
    push(pmt);
    EXPECT_EQ(cap.lines(), Lines{"libsectab error (PAT decoder): invalid section (table_id == 0x02)"});
  }
  push({.number = 1, .last = 1, .programs = make_programs(2, 1)});
  // Section 0 survived the refusal, so section 1 completes the table.
  EXPECT_EQ(take(), (std::vector<Table>{{1, 0, 1, make_programs(1, 2)}}));
}

TEST_F(PatDecoder, AShortFormSectionIsRefused) {
  StderrCapture cap;
  push(SectionBuilder::short_form(0x00).payload(entries(make_programs(1, 1))).bytes());
  EXPECT_EQ(cap.lines(), Lines{"libsectab error (PAT decoder): invalid section (section_syntax_indicator == 0)"});
  EXPECT_TRUE(take().empty());
  // The flag is set from attaching until a section is accepted; a refused one leaves it as it was.
  EXPECT_EQ(handle_->b_discontinuity, 1);
}

// A section numbered past its own last_section_number is refused before it reaches a slot, so a
// stray section of one version can never be counted by a later table that reaches its number.
TEST_F(PatDecoder, ASectionNumberedPastTheLastIsRefused) {
  push({.version = 1, .number = 0, .last = 1, .programs = make_programs(1, 1)});
  {
    StderrCapture cap;
    // Number 2 with last 1 is the impossible combination; version and ts_id match the open
    // collection, so no other check can reject it.
    push({.version = 1, .number = 2, .last = 1, .programs = make_programs(99, 1)});
    EXPECT_EQ(cap.lines(),
              Lines{"libsectab error (PAT decoder): invalid section (section_number 2 > last_section_number 1)"});
  }
  push({.version = 1, .number = 1, .last = 1, .programs = make_programs(2, 1)});
  EXPECT_EQ(take(), (std::vector<Table>{{1, 1, 1, make_programs(1, 2)}}));

  // This version has a slot 2. Had program 99 been kept there, the table would count as complete
  // after section 1.
  push({.version = 2, .number = 0, .last = 2, .programs = make_programs(10, 1)});
  push({.version = 2, .number = 1, .last = 2, .programs = make_programs(11, 1)});
  EXPECT_TRUE(take().empty()); // slot 2 is empty: the refused section was never stored
  push({.version = 2, .number = 2, .last = 2, .programs = make_programs(12, 1)});
  EXPECT_EQ(take(), (std::vector<Table>{{1, 2, 1, make_programs(10, 3)}}));
}

// Only complete 4-byte entries are decoded; 1 to 3 trailing payload bytes are ignored.
TEST_F(PatDecoder, TrailingBytesOfAnIncompleteEntryAreIgnored) {
  for (uint8_t extra = 0; extra < 4; ++extra) {
    SCOPED_TRACE(int{extra});
    // The two entries hold the lowest and highest program number, and the second also the highest
    // 13-bit PID.
    Bytes payload = entries({{0, 0x0010}, {0xFFFF, 0x1FFF}});
    for (uint8_t i = 0; i < extra; ++i) payload.push_back(0xAB);
    // The version follows the loop counter, because a second table of the same version would be
    // ignored as a repeat. The payload grows from 8 to 11 bytes, which is two entries each time.
    push(SectionBuilder::long_form(0x00).version(extra).payload(payload).bytes());
    // Program number 0 (the network PID) is kept like any other.
    EXPECT_EQ(take(), (std::vector<Table>{{0, extra, 1, {{0, 0x0010}, {0xFFFF, 0x1FFF}}}}));
  }
}

TEST_F(PatDecoder, DetachReleasesAPartialCollectionAndReassembly) {
  // Leaves a section stored in an open collection: with last at 2, two more are needed.
  push({.number = 0, .last = 2, .programs = make_programs(1, 1)});
  // With 60 programs the section needs two packets and only the first is pushed, so it stays in
  // reassembly until the detach.
  const Bytes ts = packer_.packetize(pat_section({.number = 1, .last = 2, .programs = make_programs(1, 60)}));
  push_packets(handle_, Bytes(ts.begin(), ts.begin() + kTsPacketSize));
  EXPECT_NE(handle_->p_current_section, nullptr);
  // TearDown detaches; the leak checker proves both the stored section and the one under
  // reassembly are released.
}

// ---- record functions -----------------------------------------------------------------------

TEST(PatRecord, InitAddAndEmpty) {
  sectab_pat_t pat;
  // Has to come first: it sets the header fields and the empty list of a record that lives
  // uninitialised on the stack.
  sectab_InitPAT(&pat, 0x1234, 5, 0);
  EXPECT_EQ(pat.p_first_program, nullptr);
  sectab_pat_program_t* first = sectab_PATAddProgram(&pat, 1, 0x100);
  // Program 0 is added after program 1 and stays behind it: the list keeps the order of insertion
  // and is not sorted.
  sectab_pat_program_t* second = sectab_PATAddProgram(&pat, 0, 0x10);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pat.p_first_program, first);
  EXPECT_EQ(first->p_next, second);
  EXPECT_EQ(second->p_next, nullptr);
  EXPECT_EQ(programs_of(pat), (Programs{{1, 0x100}, {0, 0x10}}));
  // Releases the list and resets its head but keeps the header fields. The record itself is not
  // freed, which is why one on the stack can be used.
  sectab_EmptyPAT(&pat);
  EXPECT_EQ(pat.p_first_program, nullptr);
  EXPECT_EQ(pat.i_ts_id, 0x1234);
  EXPECT_EQ(pat.i_version, 5);
  EXPECT_EQ(pat.b_current_next, 0);
}

// ---- generator ----------------------------------------------------------------------------------

struct ChainDeleter {
  // One call on the head releases the whole chain, so a Chain must hold the first section and
  // nothing else may own a later one.
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
using Chain = std::unique_ptr<sectab_psi_section_t, ChainDeleter>;

// A table record that releases its list.
struct PatRecord {
  explicit PatRecord(const Programs& programs, uint16_t ts_id = 0x0815, uint8_t version = 9, int cn = 1) {
    sectab_InitPAT(&pat, ts_id, version, cn);
    for (const Program& p : programs) {
      // A failed addition ends the program, so no test can run on a shorter table than it asked
      // for. Tests that inject allocation failures therefore build their record before arming
      // them.
      if (sectab_PATAddProgram(&pat, p.number, p.pid) == nullptr) std::abort();
    }
  }
  ~PatRecord() { sectab_EmptyPAT(&pat); }
  // A copy would share the list, and both destructors would release it.
  PatRecord(const PatRecord&) = delete;
  PatRecord& operator=(const PatRecord&) = delete;
  sectab_pat_t pat;
};

// Returns copies of the section bytes; the chain itself is released on return. The check is an
// EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<Bytes> generate(const PatRecord& r, int max_pps) {
  Chain c(sectab_GenPATSections(&r.pat, max_pps));
  EXPECT_NE(c, nullptr);
  return chain_bytes(c.get());
}

TEST(PatGenerator, EmptyTableIsOneTwelveByteSection) {
  PatRecord r({}, 0x1234, 5, 0);
  EXPECT_EQ(
      generate(r, 0),
      std::vector<Bytes>{SectionBuilder::long_form(0x00).extension(0x1234).version(5).current_next(false).bytes()});
  // 8 header bytes and 4 CRC bytes, with no entries between them.
  EXPECT_EQ(generate(r, 0).front().size(), 12U);
}

TEST(PatGenerator, BytesMatchAnIndependentBuild) {
  // Network entry, ordinary program and highest program number in one list; version 31 is the
  // largest its 5 bits can hold.
  const Programs programs = {{0, 0x0010}, {1, 0x0100}, {0xFFFF, 0x1FFE}};
  PatRecord r(programs, 0xBEEF, 31, 1);
  EXPECT_EQ(generate(r, 10),
            std::vector<Bytes>{
                SectionBuilder::long_form(0x00).extension(0xBEEF).version(31).payload(entries(programs)).bytes()});
}

TEST(PatGenerator, EntryBytesOfExtremePids) {
  struct Case {
    uint16_t pid;
    uint8_t byte2, byte3;
  };
  // Bits above the 13-bit PID are not written: the reserved bits stay 111.
  for (const Case& c : {Case{0x1FFF, 0xFF, 0xFF}, Case{0x0010, 0xE0, 0x10}, Case{0x0000, 0xE0, 0x00},
                        Case{0xFFFF, 0xFF, 0xFF}, Case{0x2010, 0xE0, 0x10}}) {
    SCOPED_TRACE(c.pid);
    PatRecord r({{0x0102, c.pid}});
    const Bytes s = generate(r, 0).front();
    ASSERT_EQ(s.size(), 16U);
    // The first entry starts behind the 8-byte header, at index 8. PID 0x2010 has bit 13 set,
    // which is dropped, so it gives the same E0 10 as PID 0x0010.
    EXPECT_EQ((Bytes{s[8], s[9], s[10], s[11]}), (Bytes{0x01, 0x02, c.byte2, c.byte3}));
  }
}

// 254 programs with up to 253 per section: two sections, the first full (1024 bytes,
// section_length 1021), the second with the last entry.
TEST(PatGenerator, SplitsAfter253ProgramsWhateverTheOutOfRangeLimit) {
  // One program more than a section holds: 254 * 4 + 12 is 1028 bytes, over the limit of 1024,
  // while 253 give exactly 1024.
  const Programs programs = make_programs(1, 254);
  PatRecord r(programs);
  const std::vector<Bytes> expected = {
      SectionBuilder::long_form(0x00)
          .extension(0x0815)
          .version(9)
          .number(0)
          .last_number(1)
          .payload(entries(Programs(programs.begin(), programs.begin() + 253)))
          .bytes(),
      SectionBuilder::long_form(0x00)
          .extension(0x0815)
          .version(9)
          .number(1)
          .last_number(1)
          .payload(entries({programs.back()}))
          .bytes(),
  };
  ASSERT_EQ(expected[0].size(), 1024U);
  // The section_length counts what follows its own field: 5 + 253 * 4 + 4 = 1021, or 0x3FD. The
  // upper bits of the first byte are the syntax indicator and the reserved bits, hence B3 FD.
  EXPECT_EQ((Bytes{expected[0][1], expected[0][2]}), (Bytes{0xB3, 0xFD}));
  // 253 is the largest limit that takes effect; zero, negative and larger values must give the
  // same split.
  for (int max_pps : {253, 0, -1, 300, 254}) {
    SCOPED_TRACE(max_pps);
    EXPECT_EQ(generate(r, max_pps), expected);
  }
}

TEST(PatGenerator, OneProgramPerSection) {
  const Programs programs = make_programs(7, 3);
  PatRecord r(programs);
  // Three programs at one per section give sections 0 to 2, all of them with last_section_number
  // 2.
  const std::vector<Bytes> got = generate(r, 1);
  ASSERT_EQ(got.size(), 3U);
  for (uint8_t n = 0; n < 3; ++n) {
    EXPECT_EQ(got[n], SectionBuilder::long_form(0x00)
                          .extension(0x0815)
                          .version(9)
                          .number(n)
                          .last_number(2)
                          .payload(entries({programs[n]}))
                          .bytes());
  }
}

// section_number has 8 bits: 256 sections are the most a table can have.
TEST(PatGenerator, AtMost256Sections) {
  PatRecord full(make_programs(1, 256));
  Chain c(sectab_GenPATSections(&full.pat, 1));
  ASSERT_NE(c, nullptr);
  const std::vector<Bytes> sections = chain_bytes(c.get());
  ASSERT_EQ(sections.size(), 256U);
  // Bytes 6 and 7 are section_number and last_section_number; the 256th section is number 255 and
  // also the last.
  EXPECT_EQ((Bytes{sections.back()[6], sections.back()[7]}), (Bytes{0xFF, 0xFF}));
  // The first section already carries the final last_section_number, not the count reached when it
  // was built.
  EXPECT_EQ(sections.front()[7], 0xFF);

  // The 257th section would need number 256, which does not fit in 8 bits; the generator returns
  // null instead of a truncated table.
  PatRecord over(make_programs(1, 257));
  EXPECT_EQ(sectab_GenPATSections(&over.pat, 1), nullptr);
}

// One shape of table and packet layout: how many programs, the limit given to the generator,
// whether sections share packets, and the adaptation field setting.
struct RoundTrip {
  const char* name;
  size_t programs;
  int max_pps;
  bool separate;
  int adaptation; // -1: none
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.name;
}

class PatRoundTrip : public PatDecoder, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PatRoundTrip, GeneratedSectionsDecodeToTheSameTable) {
  const RoundTrip& c = GetParam();
  const Programs programs = make_programs(1, c.programs);
  PatRecord r(programs, 0x4242, 17, 1);
  // A new Packetizer suits the newly attached handle, and its layout options stay out of the
  // fixture's packer_.
  Packetizer pz(0x0000);
  if (c.separate) pz.each_in_new_packet();
  // Checked before the cast, because -1 would turn into 255.
  if (c.adaptation >= 0) pz.adaptation(static_cast<uint8_t>(c.adaptation));
  StderrCapture cap;
  push_packets(handle_, pz.packetize(generate(r, c.max_pps)));
  // However many sections were generated, exactly one table may come out.
  EXPECT_EQ(take(), (std::vector<Table>{{0x4242, 17, 1, programs}}));
  EXPECT_EQ(cap.lines(), Lines{});
}

// 759 is 3 * 253, so three sections are filled exactly. 600 programs at 7 each give 86 sections of
// at most 40 bytes, several to a packet; at 100 each they give 6 sections, none sharing a packet.
// 300 programs split into 253 and 47.
INSTANTIATE_TEST_SUITE_P(Shapes, PatRoundTrip,
                         ::testing::Values(RoundTrip{"Empty", 0, 0, false, -1},
                                           RoundTrip{"ThreeFullSections", 759, 0, false, -1},
                                           RoundTrip{"Packed", 600, 7, false, -1},
                                           RoundTrip{"EachInNewPacket", 600, 100, true, -1},
                                           RoundTrip{"WithAdaptationFields", 300, 0, false, 20}),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// ---- allocation failures ------------------------------------------------------------------------

TEST(PatAllocation, AttachReturnsNullWithNothingAllocated) {
  // The helper repeats the body with a different allocation failing, and the handle must be null
  // exactly when the failure struck.
  const size_t runs = for_each_allocation_failure([](const AllocFailure& fail) {
    sectab_handle h = sectab_AttachPAT([](void*, sectab_pat_t*) {}, nullptr);
    EXPECT_EQ(h == nullptr, fail.triggered());
    // Reached with a null handle in the failing runs, so detaching null has to be accepted.
    sectab_DetachPAT(h);
  });
  EXPECT_EQ(runs, 2U); // the handle and the private record
}

TEST(PatAllocation, AddProgramLeavesTheTableUnchanged) {
  PatRecord r({{1, 0x100}});
  {
    // Armed only around the one call, after the record was built, so the first allocation to fail
    // is the new program's.
    AllocFailure fail(1);
    EXPECT_EQ(sectab_PATAddProgram(&r.pat, 2, 0x200), nullptr);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_EQ(programs_of(r.pat), (Programs{{1, 0x100}}));
}

TEST(PatAllocation, GeneratorReturnsNullWithNothingLeaked) {
  // Built outside the lambda, so its own allocations are neither failed nor counted. 600 programs
  // split into 253, 253 and 94.
  PatRecord r(make_programs(1, 600));
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    Chain c(sectab_GenPATSections(&r.pat, 0));
    // Null must mean that the sections already built were released too, since the caller then has
    // no pointer to them.
    EXPECT_EQ(c == nullptr, fail.triggered());
  });
  EXPECT_EQ(runs, 6U); // three sections, a record and a buffer each
}

// The first allocations of a push are the section's record and buffer; the third is the table
// record the gather function opens. Without it the section is dropped, silently, and the decoder
// collects the next copy normally.
TEST_F(PatDecoder, ATableRecordThatCannotBeAllocatedDropsTheSection) {
  const Bytes section = pat_section({.programs = make_programs(1, 3)});
  StderrCapture cap;
  {
    AllocFailure fail(3);
    push(section);
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_TRUE(take().empty());
  // The lost section is not left behind as one still under reassembly.
  EXPECT_EQ(handle_->p_current_section, nullptr);
  // The same bytes again, in the next packet of the same packer, so the counter runs on and the
  // copy arrives without a discontinuity.
  push(section);
  EXPECT_EQ(take(), (std::vector<Table>{{1, 0, 1, make_programs(1, 3)}}));
  EXPECT_EQ(cap.lines(), Lines{});
}

// The same after a discontinuity, with the version already delivered: the discontinuity ends what
// was delivered too, so the next copy of that version is collected and delivered again rather than
// taken for a repeat.
TEST_F(PatDecoder, ASectionLostAfterADiscontinuityIsCollectedFromItsNextCopy) {
  const Bytes section = pat_section({.version = 3, .programs = make_programs(1, 2)});
  push(section);
  ASSERT_EQ(take().size(), 1U);
  Packetizer jumped(0x0000, 9); // the decoder expects 1
  StderrCapture cap;
  {
    AllocFailure fail(3);
    // The jump to counter 9 is reported here, and then the third allocation fails and the section
    // is lost.
    push_packets(handle_, jumped.packetize(section));
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_TRUE(take().empty());
  // The packet now carries counter 10, as expected after 9, so this copy comes without a second
  // discontinuity line.
  push_packets(handle_, jumped.packetize(section));
  EXPECT_EQ(take(), (std::vector<Table>{{1, 3, 1, make_programs(1, 2)}}));
  EXPECT_EQ(cap.lines(), Lines{"libsectab error (PSI decoder): TS discontinuity (received 9, expected 1) for PID 0"});
}

// Every allocation of a push made to fail in turn: the decoder never crashes or leaks, delivers
// at most one table (short of the one program that could not be allocated), and collects the next
// copy when the first was lost.
TEST(PatAllocation, EveryAllocationOfAPushCanFail) {
  const Programs programs = make_programs(1, 5);
  // Packetized once and reused: each run attaches its own decoder, which has no earlier counter to
  // compare with.
  const Bytes ts = Packetizer(0x0000).packetize(std::vector<Bytes>{pat_section({.programs = programs})});
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    std::vector<Table> got;
    sectab_handle h = sectab_AttachPAT(
        [](void* data, sectab_pat_t* pat) {
          static_cast<std::vector<Table>*>(data)->push_back(
              {pat->i_ts_id, pat->i_version, pat->b_current_next, programs_of(*pat)});
          sectab_EmptyPAT(pat);
          std::free(pat);
        },
        &got);
    // The first two failures hit the attach itself; there is then no decoder to feed or detach.
    if (h == nullptr) {
      EXPECT_TRUE(fail.triggered());
      return;
    }
    push_packets(h, ts);
    if (!fail.triggered()) {
      EXPECT_EQ(got, (std::vector<Table>{{1, 0, 1, programs}}));
    } else if (!got.empty()) {
      // A table despite the failure means that a program entry was the victim: it is skipped and
      // the other four are delivered. If the section's record, its buffer or the table record was
      // lost, got stays empty.
      ASSERT_EQ(got.size(), 1U);
      EXPECT_EQ(got[0].programs.size(), programs.size() - 1);
    }
    sectab_DetachPAT(h);
  });
  // 2 + 2 + 1 + 5 = 10. The vectors that the callback fills are not part of the sum, so an
  // allocation added to the decoder's path changes this count.
  EXPECT_EQ(runs, 2U + 2U + 1U + programs.size()); // attach, section, table record, programs
}

} // namespace
} // namespace sectab::test
