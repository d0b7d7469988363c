// What the TDT/TOT and the splice information decoders share as single-section decoders on a
// demultiplexer: registration under (table_id, 0), attach and detach refusals, delivery of every
// section (repeats included) as a record of its own, a discontinuity that only clears the flag,
// a table callback that detaches its own decoder, and allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "demux.h"
#include "support/alloc_failure.hpp"
#include "support/demux_client.hpp"
#include "support/descriptor_values.hpp"
#include "support/stderr_capture.hpp"
#include "support/table_client.hpp"
#include "tables/single_section.hpp"
#include "tables/sis.h"
#include "tables/tot.h"

namespace {

using namespace sectab::test;

struct Client;

// One of the two decoders, driven through its own functions.
struct SingleSectionTable {
  const char* name;
  uint8_t table_id;
  const char* component;        // of the attach line
  const char* detach_component; // of the detach line
  const char* noun;             // in "No such ... decoder"
  Bytes section;                // a section that the decoder delivers
  Bytes with_descriptors;       // one carrying these descriptors
  std::vector<Dr> descriptors;
  int (*attach)(sectab_handle, uint8_t table_id, uint16_t extension, Client*);
  void (*detach)(sectab_demux_t*, uint8_t, uint16_t);
};
void PrintTo(const SingleSectionTable& t, std::ostream* os) {
  *os << t.name;
}

struct Client {
  const SingleSectionTable* table = nullptr;
  sectab_handle h = nullptr;
  std::vector<std::vector<Dr>> delivered; // the descriptors of each record delivered
  bool detach_on_delivery = false;
};

template <class Record, void (*empty)(Record*)> void on_table(void* data, Record* r) {
  auto* c = static_cast<Client*>(data);
  c->delivered.push_back(values(r->p_first_descriptor));
  empty(r);
  std::free(r);
  if (c->detach_on_delivery) c->table->detach(demux_of(c->h), c->table->table_id, 0);
}

int attach_tot(sectab_handle h, uint8_t table_id, uint16_t extension, Client* c) {
  return sectab_AttachTOT(h, table_id, extension, on_table<sectab_tot_t, sectab_EmptyTOT>, c);
}
int attach_sis(sectab_handle h, uint8_t table_id, uint16_t extension, Client* c) {
  return sectab_AttachSIS(h, table_id, extension, on_table<sectab_sis_t, sectab_EmptySIS>, c);
}

const Dr kFirst{0x5D, {0x01, 0x02, 0x03}};
const Dr kSecond{0x42, {0x04, 0x05, 0x06, 0x07}};
const Bytes kTwo = wire({kFirst, kSecond});
const Bytes kTdt{0x70, 0x70, 0x05, 0xE4, 0x66, 0x12, 0x45, 0x30};

const SingleSectionTable kTables[] = {
    {"Tdt", 0x70, "TDT/TOT decoder", "TDT/TOT Decoder", "TDT/TOT", kTdt, kTdt, {}, attach_tot, sectab_DetachTOT},
    {"Tot",
     0x73,
     "TDT/TOT decoder",
     "TDT/TOT Decoder",
     "TDT/TOT",
     crc_section(0x73, true, {0xE4, 0x66, 0x12, 0x45, 0x30, 0xF0, 0x02, 0x5D, 0x00}),
     crc_section(0x73, true, join({{0xE4, 0x66, 0x12, 0x45, 0x30, 0xF0, static_cast<uint8_t>(kTwo.size())}, kTwo})),
     {kFirst, kSecond},
     attach_tot,
     sectab_DetachTOT},
    // splice_null
    {"Sis",
     0xFC,
     "SIS decoder",
     "SIS Decoder",
     "SIS",
     crc_section(0xFC, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00}),
     crc_section(0xFC, false,
                 join({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00, 0x00, 0x00,
                        static_cast<uint8_t>(kTwo.size())},
                       kTwo})),
     {kFirst, kSecond},
     attach_sis,
     sectab_DetachSIS},
};

class SingleSection : public DemuxTest, public ::testing::WithParamInterface<SingleSectionTable> {
protected:
  SingleSection() : DemuxTest(0x0014) {
    client_.table = &GetParam();
    on_new_ = [this](sectab_handle h, uint8_t table_id, uint16_t extension) {
      EXPECT_EQ(GetParam().attach(h, table_id, extension, &client_), 0);
    };
  }
  void SetUp() override {
    DemuxTest::SetUp();
    client_.h = h_;
  }
  std::string line(const char* component, const char* text) const {
    return std::string("libsectab error (") + component + "): " + text;
  }
  std::string already(uint8_t table_id) const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Already a decoder for (table_id == 0x%02x,extension == 0x00)", table_id);
    return line(GetParam().component, buf);
  }
  std::string no_such(uint8_t table_id) const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "No such %s decoder (table_id == 0x%02x,extension == 0x00)", GetParam().noun,
                  table_id);
    return line(GetParam().detach_component, buf);
  }

  Client client_;
};

// Short-form sections arrive with extension 0: whatever extension the client names, the decoder is
// registered, refused and found under (table_id, 0).
TEST_P(SingleSection, IsRegisteredUnderExtensionZeroWhateverExtensionIsNamed) {
  const SingleSectionTable& t = GetParam();
  ASSERT_EQ(t.attach(h_, t.table_id, 7, &client_), 0);
  EXPECT_NE(sectab_demuxGetSubDec(demux(), t.table_id, 0), nullptr);
  EXPECT_EQ(sectab_demuxGetSubDec(demux(), t.table_id, 7), nullptr);
  {
    StderrCapture cap;
    EXPECT_EQ(t.attach(h_, t.table_id, 1, &client_), 1);
    EXPECT_EQ(cap.lines(), Lines{already(t.table_id)});
  }
  EXPECT_EQ(push(t.section), Lines{});
  EXPECT_EQ(client_.delivered.size(), 1U);
  EXPECT_TRUE(new_calls_.empty());
  {
    StderrCapture cap;
    t.detach(demux(), t.table_id, 0x1234);
    EXPECT_EQ(cap.lines(), Lines{});
  }
  EXPECT_EQ(demux()->p_first_subdec, nullptr);
  StderrCapture cap;
  t.detach(demux(), t.table_id, 0);
  EXPECT_EQ(cap.lines(), Lines{no_such(t.table_id)});
}

// An entry of another kind under the pair is not this decoder's to release.
TEST_P(SingleSection, DetachLeavesAnEntryOfAnotherKindAlone) {
  const SingleSectionTable& t = GetParam();
  int data = 0;
  add_bare_entry(
      h_, t.table_id, 0, [](sectab_decoder_t*, void*, sectab_psi_section_t* s) { sectab_DeletePSISections(s); }, &data);
  StderrCapture cap;
  t.detach(demux(), t.table_id, 0);
  EXPECT_EQ(cap.lines(), Lines{no_such(t.table_id)});
  EXPECT_NE(sectab_demuxGetSubDec(demux(), t.table_id, 0), nullptr);
}

// Nothing is remembered between sections: an unchanged section repeated in the stream is a new
// record each time.
TEST_P(SingleSection, DeliversEveryRepeatAsANewRecord) {
  EXPECT_EQ(push({GetParam().section, GetParam().section, GetParam().section}), Lines{});
  EXPECT_EQ(client_.delivered.size(), 3U);
  EXPECT_EQ(new_calls_.size(), 1U);
}

// With nothing collected there is nothing to restart: the section after a break is delivered and
// the flag is cleared.
TEST_P(SingleSection, ADiscontinuityIsOnlyCleared) {
  EXPECT_EQ(push(GetParam().section), Lines{});
  EXPECT_EQ(h_->b_discontinuity, 0);
  const std::string line = break_continuity();
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(push(GetParam().section), Lines{line});
  EXPECT_EQ(h_->b_discontinuity, 0);
  EXPECT_EQ(client_.delivered.size(), 2U);
}

// The decoder is not touched after its callback returns: the callback may detach it. The next
// section of the same packet then finds no decoder and asks the client again.
TEST_P(SingleSection, TheTableCallbackMayDetachItsOwnDecoder) {
  const SingleSectionTable& t = GetParam();
  on_new_ = nullptr;
  ASSERT_EQ(t.attach(h_, t.table_id, 0, &client_), 0);
  client_.detach_on_delivery = true;
  EXPECT_EQ(push({t.section, t.section}), Lines{});
  EXPECT_EQ(client_.delivered.size(), 1U);
  EXPECT_EQ(demux()->p_first_subdec, nullptr);
  EXPECT_EQ(new_calls_, (std::vector<NewSubtable>{{h_, t.table_id, 0}}));
}

TEST_P(SingleSection, AttachOutOfMemoryAttachesNothing) {
  const SingleSectionTable& t = GetParam();
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    const int result = t.attach(h_, t.table_id, 0, &client_);
    EXPECT_EQ(result, fail.triggered() ? 1 : 0);
    EXPECT_EQ(sectab_demuxGetSubDec(demux(), t.table_id, 0) != nullptr, !fail.triggered());
  });
  EXPECT_EQ(runs, 2U); // the entry, then the decoder's record
}

// The first two allocations of a push are the section's record and buffer, the third the table
// record: without it the section is lost, silently, and the next one is delivered.
TEST_P(SingleSection, ARecordThatCannotBeAllocatedLosesItsSection) {
  const SingleSectionTable& t = GetParam();
  ASSERT_EQ(t.attach(h_, t.table_id, 0, &client_), 0);
  {
    AllocFailure fail(3);
    EXPECT_EQ(push(t.section), Lines{});
    EXPECT_TRUE(fail.triggered());
  }
  EXPECT_TRUE(client_.delivered.empty());
  EXPECT_EQ(push(t.section), Lines{});
  EXPECT_EQ(client_.delivered.size(), 1U);
}

// After the section (record and buffer) and the table record come each descriptor's record and
// data: a descriptor that cannot be made is left out and the record is delivered with the others.
TEST_P(SingleSection, EachAllocationOfAPushThatFailsLosesWhatItWasFor) {
  const SingleSectionTable& t = GetParam();
  ASSERT_EQ(t.attach(h_, t.table_id, 0, &client_), 0);
  const size_t descriptors_from = 4;
  const size_t all = descriptors_from + 2 * t.descriptors.size();
  for (size_t n = 1; n <= all; ++n) {
    std::vector<std::vector<Dr>> expected;
    if (n >= descriptors_from) {
      expected.push_back(t.descriptors);
      if (n < all) expected[0].erase(expected[0].begin() + static_cast<ptrdiff_t>((n - descriptors_from) / 2));
    }
    client_.delivered.clear();
    AllocFailure fail(n);
    EXPECT_EQ(push(t.with_descriptors), Lines{}) << "allocation " << n;
    EXPECT_EQ(fail.triggered(), n < all) << "allocation " << n;
    EXPECT_EQ(client_.delivered, expected) << "allocation " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, SingleSection, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<SingleSectionTable>& p) { return p.param.name; });

} // namespace
