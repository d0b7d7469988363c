// Checks of the test support itself: the reference CRC, the section and packet layouts, the capture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/alloc_failure.hpp"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"

namespace sectab::test {
namespace {

// Checks the test helpers against bytes worked out by hand, so that a failure in a table test can
// be traced to the library. The CRC and section layouts come first, since the packet helpers carry
// section bytes. The capture and allocation-failure helpers are then exercised with direct system
// and malloc calls, without a decoder.
TEST(SupportCrc, CheckValueAndResidue) {
  const std::string check = "123456789";
  EXPECT_EQ(reference_crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x0376E6E7U);
  // A section followed by its own CRC_32 leaves the register at 0.
  EXPECT_EQ(reference_crc32(SectionBuilder::long_form(0x02).payload({1, 2, 3}).bytes()), 0U);
  EXPECT_NE(reference_crc32(SectionBuilder::long_form(0x02).corrupt_crc().bytes()), 0U);
}

TEST(SupportSection, HeaderBytes) {
  const Bytes s = SectionBuilder::long_form(0x00).extension(0x1234).version(3).number(1).last_number(2).payload({0xAA}).bytes();
  ASSERT_EQ(s.size(), 13U);
  // 0xB0 is 0x80 | 0x30, the length 0x0A is 5 + 1 + 4, and 0xC7 is 0xC0 | 3 << 1 | 1.
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 9), (Bytes{0x00, 0xB0, 0x0A, 0x12, 0x34, 0xC7, 0x01, 0x02, 0xAA}));
  EXPECT_EQ(SectionBuilder::short_form(0x72).private_indicator(true).payload({1, 2}).bytes(), (Bytes{0x72, 0x70, 0x02, 1, 2}));
  // The forced length changes only the header: 0x30 | 0x0F, then 0xFF, with no payload behind it.
  EXPECT_EQ(SectionBuilder::short_form(0x01).section_length(0xFFF).bytes(), (Bytes{0x01, 0x3F, 0xFF}));
}

TEST(SupportPackets, PackedLayout) {
  const Bytes a(200, 0x11), b(10, 0x22);
  // Starting at 14 makes two packets use counters 14 and 15, so the next one wraps to 0.
  Packetizer pz(0x0100, 14);
  const Bytes ts = pz.packetize({a, b});
  ASSERT_EQ(ts.size(), 2 * kTsPacketSize);
  EXPECT_EQ((Bytes{ts[0], ts[1], ts[2], ts[3], ts[4]}), (Bytes{0x47, 0x41, 0x00, 0x1E, 0x00}));
  // 183 bytes of a in the first packet, 17 in the second, whose pointer_field points at b.
  EXPECT_EQ((Bytes{ts[188], ts[189], ts[190], ts[191], ts[192]}), (Bytes{0x47, 0x41, 0x00, 0x1F, 17}));
  // Payload starts at 193 after the pointer_field: a ends at 209, b fills 210 to 219, and stuffing
  // begins at 220.
  EXPECT_EQ(ts[193 + 16], 0x11);
  EXPECT_EQ(ts[193 + 17], 0x22);
  EXPECT_EQ(ts[193 + 27], 0xFF);
  EXPECT_EQ(pz.next_cc(), 0);
}

TEST(SupportPackets, HandWritten) {
  const Bytes p = PacketBuilder(0x1FFF).cc(5).adaptation(2).pointer(0).payload({0xAB}).bytes();
  ASSERT_EQ(p.size(), kTsPacketSize);
  // 0x35 holds control 3 and counter 5; the adaptation field is its length 2, a flags byte and one
  // stuffing byte.
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 10), (Bytes{0x47, 0x5F, 0xFF, 0x35, 0x02, 0x00, 0xFF, 0x00, 0xAB, 0xFF}));
  const Bytes q = PacketBuilder(0).no_payload().bytes();
  // Length 183 fills the packet: 4 header bytes + 1 length byte + 183 = 188.
  EXPECT_EQ((Bytes{q[3], q[4], q[5], q[187]}), (Bytes{0x20, 183, 0x00, 0xFF}));
}

TEST(SupportCapture, LinesWithoutNewline) {
  StderrCapture cap;
  // write() bypasses stdio, so this checks the descriptor itself is redirected.
  ASSERT_EQ(::write(STDERR_FILENO, "one\ntwo\n", 8), 8);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(cap.text(), "one\ntwo\n");
}

TEST(SupportAlloc, FailsTheNthOnly) {
  AllocFailure fail(2);
  void* a = std::malloc(8);
  void* b = std::malloc(8);
  void* c = std::malloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(fail.failed(), 1U);
  // The failed request is counted too.
  EXPECT_EQ(fail.requested(), 3U);
  std::free(a);
  std::free(c);
}

TEST(SupportAlloc, StepsUntilSuccess) {
  const size_t runs = for_each_allocation_failure([](const AllocFailure& f) {
    void* a = std::malloc(4);
    void* b = a != nullptr ? std::malloc(4) : nullptr;
    EXPECT_EQ(a != nullptr && b != nullptr, !f.triggered());
    std::free(a);
    std::free(b);
  });
  // Failing the first, then the second allocation makes two failing runs; the run after them
  // succeeds and is not counted.
  EXPECT_EQ(runs, 2U);
}

}  // namespace
}  // namespace sectab::test
