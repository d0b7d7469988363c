// Placement of the entries of a split table: an entry written in place, moved whole to the next
// section, or kept where no section can do better with the descriptors that fit.
#include "internal/entry_placement.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/section_builder.hpp"

namespace sectab::detail {
namespace {

using test::Bytes;

struct ChainDeleter {
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
using Chain = std::unique_ptr<sectab_psi_section_t, ChainDeleter>;

struct DescriptorsDeleter {
  void operator()(sectab_descriptor_t* d) const noexcept { sectab_DeleteDescriptors(d); }
};
using Descriptors = std::unique_ptr<sectab_descriptor_t, DescriptorsDeleter>;

constexpr SectionHeader kLong = {0x42, true, false, 0x0001, 0, 1};
// Sections of 64 bytes: entries from offset 8 to the payload end at 60, 52 bytes of room. An entry
// is one byte and its 16-bit descriptors length.
constexpr size_t kSectionSize = 64;
constexpr EntryLayout kLayout{SectionChain::kLongHeaderSize, 3, kSectionSize - SectionChain::kCrcSize};

// Descriptors of the given lengths, tags from 0x80 on, every byte of a body its tag.
Descriptors descriptors(const std::vector<uint8_t>& lengths) {
  sectab_descriptor_t* head = nullptr;
  sectab_descriptor_t** tail = &head;
  uint8_t tag = 0x80;
  for (uint8_t length : lengths) {
    const Bytes body(length, tag);
    *tail = sectab_NewDescriptor(tag++, length, body.data());
    if (*tail == nullptr) break;
    tail = &(*tail)->p_next;
  }
  return Descriptors(head);
}

// The bytes an entry is expected to hold: its byte, the length field under 0xF, its descriptors.
Bytes entry_bytes(uint8_t head, const sectab_descriptor_t* first, const sectab_descriptor_t* end = nullptr) {
  Bytes out = {head, 0, 0};
  for (const sectab_descriptor_t* d = first; d != end; d = d->p_next) {
    out.push_back(d->i_tag);
    out.push_back(d->i_length);
    out.insert(out.end(), d->p_data, d->p_data + d->i_length);
  }
  const size_t length = out.size() - 3;
  out[1] = static_cast<uint8_t>(0xF0 | (length >> 8));
  out[2] = static_cast<uint8_t>(length);
  return out;
}

Bytes payload_of(const sectab_psi_section_t& s) {
  return Bytes(s.p_payload_start, s.p_payload_end);
}

// Writes one entry whose byte is `head`, counting how often its head is written and how often it moves.
struct Writer {
  SectionChain chain{kLong, kSectionSize};
  int heads = 0;
  int moves = 0;
  bool move_fails = false;

  bool entry(uint8_t head, const sectab_descriptor_t* first, const sectab_descriptor_t*& left) {
    return write_entry(
        chain, kLayout, first, 0xF,
        [&](ByteWriter& w) {
          ++heads;
          w.u8(head);
        },
        [&] {
          ++moves;
          return !move_fails && chain.open();
        },
        left);
  }
};

TEST(EntryPlacement, AnEntryThatFitsIsWrittenOnceInPlace) {
  Writer w;
  ASSERT_TRUE(w.chain.open());
  const Descriptors first = descriptors({4});
  const Descriptors second = descriptors({3, 0, 5});
  const sectab_descriptor_t* left = first.get();
  ASSERT_TRUE(w.entry(0x01, first.get(), left));
  EXPECT_EQ(left, nullptr);
  ASSERT_TRUE(w.entry(0x02, second.get(), left));
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(w.heads, 2);
  EXPECT_EQ(w.moves, 0);
  Chain c(w.chain.release());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->p_next, nullptr);
  Bytes expected = entry_bytes(0x01, first.get());
  const Bytes more = entry_bytes(0x02, second.get());
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(payload_of(*c), expected);
}

// A first entry of 3 + 2 + 30 bytes leaves 17 to the payload end, where the second entry's
// 3 + 6 + 9 bytes do not fit. Returns what writing the second entry returned.
struct MoveCase {
  Descriptors first = descriptors({30});
  Descriptors second = descriptors({4, 7});

  bool write(Writer& w, const sectab_descriptor_t*& left) const {
    if (!w.chain.open() || !w.entry(0x01, first.get(), left)) return false;
    return w.entry(0x02, second.get(), left);
  }
};

TEST(EntryPlacement, AnEntryThatAFreshSectionHoldsMovesWhole) {
  Writer w;
  const MoveCase m;
  const Descriptors& first = m.first;
  const Descriptors& second = m.second;
  const sectab_descriptor_t* left = nullptr;
  ASSERT_TRUE(m.write(w, left));
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(w.moves, 1);
  EXPECT_EQ(w.heads, 3); // written where it stood, taken back, written again
  Chain c(w.chain.release());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->p_next, nullptr);
  // The first section ends with the first entry: nothing of the one taken back stays in it.
  EXPECT_EQ(payload_of(*c), entry_bytes(0x01, first.get()));
  EXPECT_EQ(c->i_length, 5 + 35 + 4);
  EXPECT_EQ(payload_of(*c->p_next), entry_bytes(0x02, second.get()));
  EXPECT_EQ(sectab_ValidPSISection(c.get()), 1);
  EXPECT_EQ(sectab_ValidPSISection(c->p_next), 1);
}

TEST(EntryPlacement, FixedBytesThatDoNotFitMoveBeforeAnythingIsWritten) {
  Writer w;
  ASSERT_TRUE(w.chain.open());
  // 3 + 2 + 46 bytes leave 1 to the payload end, less than an entry's 3 fixed bytes.
  const Descriptors first = descriptors({46});
  const sectab_descriptor_t* left = nullptr;
  ASSERT_TRUE(w.entry(0x01, first.get(), left));
  ASSERT_TRUE(w.entry(0x02, nullptr, left));
  EXPECT_EQ(w.moves, 1);
  EXPECT_EQ(w.heads, 2);
  Chain c(w.chain.release());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->p_next, nullptr);
  EXPECT_EQ(payload_of(*c), entry_bytes(0x01, first.get()));
  EXPECT_EQ(payload_of(*c->p_next), entry_bytes(0x02, nullptr));
}

TEST(EntryPlacement, AnEntryNoSectionHoldsStaysWithWhatFits) {
  Writer w;
  ASSERT_TRUE(w.chain.open());
  const Descriptors small = descriptors({10});
  // After the first entry's 15 bytes, 37 are left; the second entry needs 3 + 22 + 32 counting
  // up to its second descriptor, more than the 52 bytes of an empty section: it stays.
  const Descriptors big = descriptors({20, 30, 1});
  const sectab_descriptor_t* left = nullptr;
  ASSERT_TRUE(w.entry(0x01, small.get(), left));
  ASSERT_TRUE(w.entry(0x02, big.get(), left));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left, big->p_next); // the first that does not fit; the ones after are not tried
  EXPECT_EQ(w.moves, 0);
  Chain c(w.chain.release());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->p_next, nullptr);
  Bytes expected = entry_bytes(0x01, small.get());
  const Bytes kept = entry_bytes(0x02, big.get(), big->p_next);
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(payload_of(*c), expected);
}

TEST(EntryPlacement, AnEntryAtTheStartOfASectionNeverMoves) {
  Writer w;
  ASSERT_TRUE(w.chain.open());
  // 3 + 27 + 27 bytes pass the payload end at its second descriptor; an empty section is no better.
  const Descriptors big = descriptors({25, 25});
  const sectab_descriptor_t* left = nullptr;
  ASSERT_TRUE(w.entry(0x01, big.get(), left));
  EXPECT_EQ(left, big->p_next);
  EXPECT_EQ(w.moves, 0);
  EXPECT_EQ(w.heads, 1);
  Chain c(w.chain.release());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(payload_of(*c), entry_bytes(0x01, big.get(), big->p_next));
}

TEST(EntryPlacement, AFailedMoveIsReported) {
  Writer w;
  w.move_fails = true;
  const sectab_descriptor_t* left = nullptr;
  EXPECT_FALSE(MoveCase{}.write(w, left));
  EXPECT_EQ(w.moves, 1);
  EXPECT_EQ(w.heads, 2);
}

} // namespace
} // namespace sectab::detail
