// A table decoder seen from its client for the table tests: the sections pushed as packets of one
// PID with the lines they cause, the tables delivered kept as plain values and released as a client
// releases them, and a generator's output as section bytes with the lines it wrote.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "psi.h"
#include "sectab.h"
#include "support/alloc_failure.hpp"
#include "support/descriptor_values.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"

namespace sectab::test {

using Lines = std::vector<std::string>;

// The tables a decoder delivered, as values. `callback<Table, view, empty>` is the table callback to
// attach with this record as its data: it keeps view(table), empties the table and frees it.
template <class Value> struct Delivered {
  template <class Table, Value (*view)(const Table&), void (*empty)(Table*)>
  static void callback(void* self, Table* table) {
    static_cast<Delivered*>(self)->tables.push_back(view(*table));
    empty(table);
    std::free(table);
  }
  std::vector<Value> tables;
};

// Sections sent on one PID, the continuity counter running on from push to push.
class Feed {
public:
  explicit Feed(uint16_t pid) : pid_(pid), packetizer_(pid) {}

  // Pushes the sections (packed into packets) and returns the lines written meanwhile.
  Lines push(sectab_handle h, const std::vector<Bytes>& sections) {
    const Bytes packets = packetizer_.packetize(sections);
    StderrCapture cap;
    push_packets(h, packets);
    return cap.lines();
  }
  Lines push(sectab_handle h, const Bytes& section) { return push(h, std::vector<Bytes>{section}); }

  // Makes the next packet jump to this continuity counter (a discontinuity unless it is the next).
  void jump_to(uint8_t cc) { packetizer_ = Packetizer(pid_, cc); }
  uint8_t next_cc() const { return packetizer_.next_cc(); }

private:
  uint16_t pid_;
  Packetizer packetizer_;
};

// The first two allocations of a push are the section's record and buffer, the third the table
// record the decoder opens. Without it the section is dropped, silently, and its next copy is
// collected as the first. `push` sends one section and returns the lines written; `tables` are the
// tables delivered so far.
template <class Value, class Push>
void expect_lost_table_record(Push&& push, const std::vector<Value>& tables, const Bytes& section,
                              const Value& expected) {
  {
    AllocFailure fail(3);
    EXPECT_EQ(push(section), Lines{});
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_TRUE(tables.empty());
  EXPECT_EQ(push(section), Lines{});
  EXPECT_EQ(tables, std::vector<Value>{expected});
}

// The Add...Descriptor function of a table record or of one of its entries.
template <class Owner> using AddDescriptor = sectab_descriptor_t* (*)(Owner*, uint8_t, uint8_t, const uint8_t*);

// Adding `d` to the loop headed by `head` fails at either of its allocations (the descriptor
// record, then its data): null, and the loop is as it was; the next add appends `d` after it.
template <class Owner>
void expect_add_descriptor_out_of_memory(AddDescriptor<Owner> add, Owner* owner, sectab_descriptor_t* const& head,
                                         const Dr& d) {
  const std::vector<Dr> before = values(head);
  for (size_t n : {1, 2}) {
    AllocFailure fail(n);
    EXPECT_EQ(add(owner, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr) << "allocation " << n;
    EXPECT_TRUE(fail.triggered());
    EXPECT_EQ(values(head), before) << "allocation " << n;
  }
  std::vector<Dr> after = before;
  after.push_back(d);
  EXPECT_NE(add(owner, d.tag, static_cast<uint8_t>(d.data.size()), d.data.data()), nullptr);
  EXPECT_EQ(values(head), after);
}

// Pushes `sections` into a new decoder, `attach(delivered)` giving its handle and `detach`
// releasing it, with the nth allocation failing, for n = 1, 2, ... until a push in which none
// fails; then pushes the same sections again with nothing failing. This twice: with the nth
// allocation alone failing, then with every allocation from the nth on failing (memory that runs
// out for the rest of the push). Whatever failed, nothing leaks and the table is delivered once: by
// the first push (less what could not be allocated), or, when a section or the table record was
// lost, by the second, whole. Returns whether a run delivered the table only on its second push.
template <class Value, class Attach>
bool push_delivers_once_whatever_fails(uint16_t pid, Attach&& attach, void (*detach)(sectab_handle),
                                       const std::vector<Bytes>& sections, const Value& expected) {
  bool lost_once = false;
  for (const bool and_after : {false, true}) {
    for (size_t n = 1;; ++n) {
      Delivered<Value> delivered;
      sectab_handle h = attach(delivered);
      EXPECT_NE(h, nullptr);
      if (h == nullptr) return lost_once;
      Packetizer packetizer(pid);
      const Bytes first = packetizer.packetize(sections);
      const Bytes again = packetizer.packetize(sections);
      bool triggered = false;
      {
        AllocFailure fail(n, and_after);
        push_packets(h, first);
        triggered = fail.triggered();
      }
      const bool delivered_first = !delivered.tables.empty();
      push_packets(h, again);
      detach(h);
      EXPECT_EQ(delivered.tables.size(), 1U) << "allocation " << n << (and_after ? " on" : "");
      if (delivered.tables.size() != 1) return lost_once;
      if (!delivered_first) {
        lost_once = true;
        EXPECT_EQ(delivered.tables[0], expected) << "allocation " << n << (and_after ? " on" : "");
      }
      if (!triggered) {
        EXPECT_EQ(delivered.tables[0], expected);
        break;
      }
    }
  }
  return lost_once;
}

// A fixture holding a table decoder that the test attaches in SetUp (attach()) and that is detached
// after the test, with the tables it delivered.
template <class Value> class TableDecoderTest : public ::testing::Test {
protected:
  explicit TableDecoderTest(uint16_t pid) : feed_(pid) {}
  void TearDown() override {
    if (h_ != nullptr) detach_(h_);
  }

  void attach(sectab_handle h, void (*detach)(sectab_handle)) {
    ASSERT_NE(h, nullptr);
    h_ = h;
    detach_ = detach;
  }
  Lines push(const std::vector<Bytes>& sections) { return feed_.push(h_, sections); }
  Lines push(const Bytes& section) { return feed_.push(h_, section); }
  void expect_lost_table_record(const Bytes& section, const Value& expected) {
    sectab::test::expect_lost_table_record([this](const Bytes& s) { return push(s); }, tables_, section, expected);
  }

  sectab_handle h_ = nullptr;
  void (*detach_)(sectab_handle) = nullptr;
  Feed feed_;
  Delivered<Value> delivered_;
  std::vector<Value>& tables_ = delivered_.tables;
};

struct Generated {
  std::vector<Bytes> sections;
  Lines lines;
};

// Runs a generator on a table record and returns the bytes of the sections and the lines written.
template <class Table> Generated generate_sections(sectab_psi_section_t* (*gen)(const Table*), const Table& table) {
  StderrCapture cap;
  sectab_psi_section_t* chain = gen(&table);
  Generated g{chain_bytes(chain), cap.lines()};
  sectab_DeletePSISections(chain);
  return g;
}

// section_number has 8 bits: a table that fills 256 sections is generated whole, numbered 0 to 255,
// and one that would need a 257th (`over`) is refused without a line rather than sent with a
// wrapped number.
inline void expect_at_most_256_sections(const Generated& full, const Generated& over) {
  ASSERT_EQ(full.sections.size(), 256U);
  EXPECT_EQ(full.sections.back()[6], 255);  // section_number
  EXPECT_EQ(full.sections.front()[7], 255); // last_section_number
  EXPECT_TRUE(over.sections.empty());
  EXPECT_EQ(over.lines, Lines{});
}

// Runs a generator with each of its allocations failing in turn: it returns null whenever one
// failed, and leaves nothing allocated (the leak checker sees the rest). Returns the number of
// allocations of a whole run.
template <class Table> size_t generate_out_of_memory(sectab_psi_section_t* (*gen)(const Table*), const Table& table) {
  return for_each_allocation_failure([&](const AllocFailure& fail) {
    sectab_psi_section_t* chain = gen(&table);
    EXPECT_EQ(chain == nullptr, fail.triggered());
    sectab_DeletePSISections(chain);
  });
}

// A section refused by a table decoder, with the line it writes.
struct Refused {
  const char* name;
  Bytes section;
  std::string line;
};
inline void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

// A header field that differs from the table being collected, as section 1 of a table whose section 0
// (version 0, last_section_number 1) was received, with the line it writes.
struct HeaderChange {
  const char* name;
  uint8_t version;
  uint8_t last;
  const char* line;
};
inline void PrintTo(const HeaderChange& c, std::ostream* os) {
  *os << c.name;
}
inline const HeaderChange kHeaderChanges[] = {
    {"Version", 1, 1, "'version_number' differs whereas no discontinuity has occured"},
    {"LastSectionNumber", 0, 2, "'last_section_number' differs whereas no discontinuity has occured"},
};

// Sends section 0, then section 1 showing the change, which must write the component's line and
// deliver nothing; then the other sections of the new table, which complete it only if the section
// that showed the change started the new collection (and the section 0 received before is gone).
// `section(version, number, last)` makes the sections of the table under test; `delivered` holds
// the tables the decoder delivered.
template <class Section, class Value>
void send_header_change(Feed& feed, sectab_handle h, const char* component, const HeaderChange& c, Section section,
                        const std::vector<Value>& delivered) {
  EXPECT_EQ(feed.push(h, section(0, 0, 1)), Lines{});
  EXPECT_EQ(feed.push(h, section(c.version, 1, c.last)),
            (Lines{std::string("libsectab error (") + component + "): " + c.line}));
  EXPECT_TRUE(delivered.empty());
  std::vector<Bytes> rest;
  for (unsigned n = 0; n <= c.last; ++n)
    if (n != 1) rest.push_back(section(c.version, static_cast<uint8_t>(n), c.last));
  EXPECT_EQ(feed.push(h, rest), Lines{});
}

} // namespace sectab::test
