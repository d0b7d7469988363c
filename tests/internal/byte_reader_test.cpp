// The bounded big-endian reader: widths, the sticky failure and the two kinds of sub-range.
#include "internal/byte_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace sectab::detail {
namespace {

constexpr std::array<uint8_t, 15> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                            0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

std::span<const uint8_t> first(size_t n) { return std::span<const uint8_t>(kBytes).first(n); }

TEST(ByteReader, ReadsEachWidthBigEndian) {
  ByteReader r(kBytes);
  EXPECT_EQ(r.u8(), 0x01U);
  EXPECT_EQ(r.u16(), 0x0203U);
  EXPECT_EQ(r.u24(), 0x040506U);
  EXPECT_EQ(r.u32(), 0x0708090AU);
  EXPECT_EQ(r.u40(), 0x0B0C0D0E0FULL);
  EXPECT_EQ(r.remaining(), 0U);
  EXPECT_EQ(r.offset(), 15U);
  EXPECT_TRUE(r.ok());
}

// Every width, tried with one byte too few: 0 comes back, the position stays, the failure latches.
TEST(ByteReader, ReadPastTheEndReturnsZeroAndLatches) {
  struct Case {
    size_t available;
    uint64_t (*read)(ByteReader&);
  };
  const Case cases[] = {
      {0, [](ByteReader& r) -> uint64_t { return r.u8(); }},
      {1, [](ByteReader& r) -> uint64_t { return r.u16(); }},
      {2, [](ByteReader& r) -> uint64_t { return r.u24(); }},
      {3, [](ByteReader& r) -> uint64_t { return r.u32(); }},
      {4, [](ByteReader& r) -> uint64_t { return r.u40(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    ByteReader r(first(c.available));
    EXPECT_EQ(c.read(r), 0U);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.offset(), 0U);
    EXPECT_EQ(r.remaining(), c.available);
    // The failure stays latched even though the next read succeeds.
    if (c.available > 0) {
      EXPECT_EQ(r.u8(), 0x01U);
      EXPECT_FALSE(r.ok());
    }
  }
}

TEST(ByteReader, PeekDoesNotMove) {
  ByteReader r(first(2));
  EXPECT_EQ(r.peek(), 0x01U);
  EXPECT_EQ(r.peek(1), 0x02U);
  EXPECT_EQ(r.offset(), 0U);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.peek(2), 0U);
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, SkipAndCopyRefuseWhatIsNotThere) {
  ByteReader r(first(4));
  EXPECT_TRUE(r.skip(1));
  std::array<uint8_t, 4> out = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_FALSE(r.copy(out.data(), 4));  // 3 left
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(r.offset(), 1U);
  EXPECT_FALSE(r.ok());

  ByteReader s(first(4));
  EXPECT_TRUE(s.copy(out.data(), 3));
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0xEE}));
  EXPECT_FALSE(s.skip(2));
  EXPECT_EQ(s.offset(), 3U);
  EXPECT_FALSE(s.ok());
}

TEST(ByteReader, TakeExactFailsWhenShort) {
  ByteReader r(first(6));
  r.u8();
  ByteReader sub = r.take_exact(3);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(sub.remaining(), 3U);
  EXPECT_EQ(sub.u24(), 0x020304U);
  EXPECT_EQ(r.offset(), 4U);

  ByteReader none = r.take_exact(3);  // 2 left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(none.remaining(), 0U);
  EXPECT_EQ(r.offset(), 4U);
  EXPECT_EQ(r.remaining(), 2U);
}

TEST(ByteReader, TakeClampedCutsAtTheEnd) {
  ByteReader r(first(6));
  r.u16();
  ByteReader sub = r.take_clamped(10);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(sub.remaining(), 4U);
  EXPECT_EQ(sub.u32(), 0x03040506U);
  EXPECT_EQ(r.remaining(), 0U);
  // The sub-reader is bounded by its own window: reading on fails there, not in the parent.
  EXPECT_EQ(sub.u8(), 0U);
  EXPECT_FALSE(sub.ok());
  EXPECT_TRUE(r.ok());
}

TEST(ByteReader, PointerPairWindow) {
  ByteReader r(kBytes.data() + 2, kBytes.data() + 4);
  EXPECT_EQ(r.remaining(), 2U);
  EXPECT_EQ(r.u16(), 0x0304U);
  EXPECT_EQ(r.rest().size(), 0U);
  // An end before the beginning gives an empty window rather than a huge one.
  ByteReader inverted(kBytes.data() + 4, kBytes.data() + 2);
  EXPECT_EQ(inverted.remaining(), 0U);
  EXPECT_EQ(inverted.u8(), 0U);
  EXPECT_FALSE(inverted.ok());
}

}  // namespace
}  // namespace sectab::detail
