// A demultiplexer seen from its client for the tests of the demultiplexer and of the DVB tables: the
// calls of its new-subtable callback, the subtable decoders that callback attaches, entries a client
// registers itself, and the sections pushed on its PID.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demux.h"
#include "sectab.h"
#include "support/alloc_failure.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/section_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"

namespace sectab::test {

// One call of the new-subtable callback.
struct NewSubtable {
  sectab_handle handle;
  uint8_t table_id;
  uint16_t extension;
  bool operator==(const NewSubtable&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const NewSubtable& n) {
  return os << "new(" << static_cast<const void*>(n.handle) << ", 0x" << std::hex << int{n.table_id} << ", 0x"
            << n.extension << std::dec << ")";
}

inline sectab_demux_t* demux_of(sectab_handle h) {
  return static_cast<sectab_demux_t*>(h->p_private_decoder);
}

// Registers an entry of the client's own at the head of the list, as the Attach functions do, with
// pf_detach null: detaching the demultiplexer frees the entry and leaves `data` alone.
inline sectab_demux_subdec_t* add_bare_entry(sectab_handle h, uint8_t table_id, uint16_t extension,
                                             sectab_demux_subdec_cb_t callback, void* data) {
  auto* entry = static_cast<sectab_demux_subdec_t*>(std::malloc(sizeof(sectab_demux_subdec_t)));
  if (entry == nullptr) std::abort();
  sectab_demux_t* demux = demux_of(h);
  entry->i_id = static_cast<uint32_t>(table_id) << 16 | extension;
  entry->pf_callback = callback;
  entry->p_cb_data = data;
  entry->pf_detach = nullptr;
  entry->p_next = demux->p_first_subdec;
  demux->p_first_subdec = entry;
  return entry;
}

// Makes the sections of the pair `from` go to the subtable decoder registered for `to` (a bare entry
// sharing its callback and private record), so that one decoder sees sections of two pairs.
inline void forward_pair(sectab_handle h, uint8_t from_table_id, uint16_t from_extension, uint8_t to_table_id,
                         uint16_t to_extension) {
  const sectab_demux_subdec_t* to = sectab_demuxGetSubDec(demux_of(h), to_table_id, to_extension);
  ASSERT_NE(to, nullptr);
  add_bare_entry(h, from_table_id, from_extension, to->pf_callback, to->p_cb_data);
}

// Hands the section to the gather function of the subtable decoder registered for the pair, the way
// a client calls that function directly, whatever pair the section itself belongs to; returns the
// lines written. The section's record ends at its payload end.
inline Lines gather_directly(sectab_handle h, uint8_t table_id, uint16_t extension, const Bytes& section) {
  const sectab_demux_subdec_t* entry = sectab_demuxGetSubDec(demux_of(h), table_id, extension);
  EXPECT_NE(entry, nullptr);
  if (entry == nullptr) return {};
  StderrCapture cap;
  entry->pf_callback(h, entry->p_cb_data, section_record(section).release());
  return cap.lines();
}

// A demultiplexer attached before the test and detached after it. Its new-subtable callback records
// each call and then runs `on_new_` (when set), which may attach decoders to the handle it gets.
class DemuxTest : public ::testing::Test {
protected:
  explicit DemuxTest(uint16_t pid) : pid_(pid), feed_(pid) {}
  void SetUp() override {
    h_ = sectab_AttachDemux(&DemuxTest::on_new, this);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { sectab_DetachDemux(h_); }

  Lines push(const std::vector<Bytes>& sections) { return feed_.push(h_, sections); }
  Lines push(const Bytes& section) { return feed_.push(h_, section); }
  sectab_demux_t* demux() const { return demux_of(h_); }
  // Makes the next packet jump past its expected continuity counter, and returns the line the
  // demultiplexer writes for it.
  std::string break_continuity() {
    const uint8_t expected = feed_.next_cc();
    const auto received = static_cast<uint8_t>((expected + 5) & 0x0F);
    feed_.jump_to(received);
    return "libsectab error (PSI decoder): TS discontinuity (received " + std::to_string(received) + ", expected " +
           std::to_string(expected) + ") for PID " + std::to_string(pid_);
  }

  uint16_t pid_;
  sectab_handle h_ = nullptr;
  Feed feed_;
  std::vector<NewSubtable> new_calls_;
  std::function<void(sectab_handle, uint8_t, uint16_t)> on_new_;

private:
  static void on_new(void* self, sectab_handle h, uint8_t table_id, uint16_t extension) {
    auto* t = static_cast<DemuxTest*>(self);
    t->new_calls_.push_back({h, table_id, extension});
    if (t->on_new_) t->on_new_(h, table_id, extension);
  }
};

// The Attach function of a table decoder that sits on a demultiplexer.
template <class Table>
using AttachSubtable = int (*)(sectab_decoder_t*, uint8_t, uint16_t, void (*)(void*, Table*), void*);

// A demultiplexer on which every pair it asks about gets a decoder of the table under test (the way
// a client attaches them), all delivering into `tables_`. `attach` attaches one directly.
template <class Table, class Value, Value (*view)(const Table&), void (*empty)(Table*)>
class SubtableDecoderTest : public DemuxTest {
protected:
  SubtableDecoderTest(uint16_t pid, AttachSubtable<Table> attach_fn) : DemuxTest(pid), attach_fn_(attach_fn) {
    on_new_ = [this](sectab_handle h, uint8_t table_id, uint16_t extension) {
      EXPECT_EQ(
          attach_fn_(h, table_id, extension, &Delivered<Value>::template callback<Table, view, empty>, &delivered_), 0);
    };
  }
  int attach(uint8_t table_id, uint16_t extension) {
    return attach_fn_(h_, table_id, extension, &Delivered<Value>::template callback<Table, view, empty>, &delivered_);
  }

  // A refused section writes its line and changes nothing: the discontinuity stays pending for the
  // next section, and a collection under way (`first`, then `second`) completes as if it had not
  // come.
  void expect_refused(const Refused& refused, const Bytes& first, const Bytes& second, const Value& expected) {
    EXPECT_EQ(push(refused.section), Lines{refused.line});
    EXPECT_EQ(h_->b_discontinuity, 1);
    EXPECT_EQ(push(first), Lines{});
    EXPECT_EQ(push(refused.section), Lines{refused.line});
    EXPECT_EQ(push(second), Lines{});
    EXPECT_EQ(tables_, std::vector<Value>{expected});
  }

  // The table record the gather function opens lost: see sectab::test::expect_lost_table_record.
  void expect_lost_table_record(uint8_t table_id, uint16_t extension, const Bytes& section, const Value& expected) {
    ASSERT_EQ(attach(table_id, extension), 0);
    sectab::test::expect_lost_table_record([this](const Bytes& s) { return push(s); }, tables_, section, expected);
  }

  AttachSubtable<Table> attach_fn_;
  Delivered<Value> delivered_;
  std::vector<Value>& tables_ = delivered_.tables;
};

// Pushes a table into a new demultiplexer whose new-subtable callback attaches a decoder, with
// each allocation of the push failing in turn (see the handle form in table_client.hpp): a decoder
// that could not be attached asks again with the next section, and the table is delivered once.
// Returns whether a run delivered the table only on its second push.
template <class Table, class Value, Value (*view)(const Table&), void (*empty)(Table*)>
bool push_delivers_once_whatever_fails(uint16_t pid, AttachSubtable<Table> attach, const std::vector<Bytes>& sections,
                                       const Value& expected) {
  struct Client {
    AttachSubtable<Table> attach;
    Delivered<Value>* delivered;
    static void on_new(void* self, sectab_handle h, uint8_t table_id, uint16_t extension) {
      auto* c = static_cast<Client*>(self);
      // May fail for want of memory: the section is then released and the next one asks again.
      c->attach(h, table_id, extension, &Delivered<Value>::template callback<Table, view, empty>, c->delivered);
    }
  };
  Client client{attach, nullptr};
  return push_delivers_once_whatever_fails(
      pid,
      [&client](Delivered<Value>& delivered) {
        client.delivered = &delivered;
        return sectab_AttachDemux(&Client::on_new, &client);
      },
      sectab_DetachDemux, sections, expected);
}

} // namespace sectab::test
