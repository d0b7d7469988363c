// The bounded big-endian writer: widths, slots filled later, field helpers and the overflow latch.
#include "internal/byte_writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sectab::detail {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ByteWriter, WritesEachWidthBigEndian) {
  std::array<uint8_t, 17> buf{};
  ByteWriter w(buf);
  w.u8(0x1FF); // only the low byte of each width is written
  w.u16(0x0203);
  w.u24(0x040506);
  w.u32(0x0708090A);
  w.u40(0x0B0C0D0E0FULL);
  const std::array<uint8_t, 2> tail = {0x10, 0x11};
  w.bytes(tail);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.offset(), 17U);
  EXPECT_EQ(w.remaining(), 0U);
  EXPECT_EQ(Bytes(buf.begin(), buf.end()), (Bytes{0xFF, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                                  0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11}));
}

TEST(ByteWriter, SlotsAreFilledLater) {
  std::array<uint8_t, 6> buf{};
  ByteWriter w(buf);
  ByteWriter::Slot length = w.slot16();
  ByteWriter::Slot count = w.slot8();
  w.u16(0xBEEF);
  EXPECT_EQ(w.offset(), 5U);
  length.set12(0xABC, 0xF);
  count.set8(0x107);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 5), (Bytes{0xFA, 0xBC, 0x07, 0xBE, 0xEF}));
  // set12 keeps 12 bits of the length under the 4 high bits given.
  length.set12(0x1234, 0x3);
  EXPECT_EQ(buf[0], 0x32);
  EXPECT_EQ(buf[1], 0x34);
  // A slot that could not be taken writes nothing (and does not crash).
  ByteWriter::Slot none;
  none.set12(1, 0xF);
  none.set8(1);
}

TEST(ByteWriter, FieldHelpersKeepTheirMeanings) {
  EXPECT_EQ(flag(0), 0);
  EXPECT_EQ(flag(2), 1); // any non-zero value is set
  EXPECT_EQ(flag(-1), 1);
  EXPECT_EQ(low_bit(2), 0); // only bit 0 counts
  EXPECT_EQ(low_bit(3), 1);
  EXPECT_EQ(field<13>(0xFFFF), 0x1FFFU);
  EXPECT_EQ(field<5>(35), 3U);
  EXPECT_EQ(field<1>(2), 0U);
}

TEST(ByteWriter, RewindTakesBackWhatFollowsAnOffset) {
  std::array<uint8_t, 6> buf{};
  ByteWriter w(buf);
  w.u16(0x0102);
  w.u24(0x030405);
  w.rewind(2);
  EXPECT_EQ(w.offset(), 2U);
  EXPECT_EQ(w.remaining(), 4U);
  w.u32(0x0A0B0C0D); // the room taken back is room again
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(Bytes(buf.begin(), buf.end()), (Bytes{0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D}));
  w.rewind(6); // to where it stands: nothing changes
  EXPECT_EQ(w.offset(), 6U);
}

TEST(ByteWriter, FillWritesOneValueOverARun) {
  std::array<uint8_t, 6> buf{};
  ByteWriter w(buf);
  w.u8(0x01);
  w.fill(4, 0xFF);
  w.fill(0, 0x00); // nothing, and no failure
  w.u8(0x02);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(Bytes(buf.begin(), buf.end()), (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
}

TEST(ByteWriter, EmptyBytesWriteNothing) {
  std::array<uint8_t, 1> buf = {0xEE};
  ByteWriter w(buf);
  w.bytes({});
  w.bytes({static_cast<const uint8_t*>(nullptr), 0});
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.offset(), 0U);
  EXPECT_EQ(buf[0], 0xEE);
}

// An overflow latches the failure and writes nothing; debug builds stop on the assertion, which is
// what a generator that miscounts its bytes must meet during development.
#ifdef NDEBUG
TEST(ByteWriter, OverflowLatchesAndWritesNothing) {
  std::array<uint8_t, 4> buf = {0xEE, 0xEE, 0xEE, 0xEE};
  ByteWriter w(buf);
  w.u24(0x010203);
  w.u16(0x0405);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.offset(), 3U);
  EXPECT_EQ(buf, (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0xEE}));
  w.u8(0x06); // still fits: written, but the failure stays
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(buf[3], 0x06);
  ByteWriter::Slot s = w.slot8();
  s.set8(0x77);
  EXPECT_FALSE(w.ok());
}
#else
TEST(ByteWriterDeathTest, OverflowAssertsInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::array<uint8_t, 4> buf{};
  EXPECT_DEATH(
      {
        ByteWriter w(buf);
        w.u24(0x010203);
        w.u16(0x0405);
      },
      "ByteWriter overflow");
}
#endif

} // namespace
} // namespace sectab::detail
