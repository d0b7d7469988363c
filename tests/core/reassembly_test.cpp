// Reassembly of PSI sections from transport stream packets: sync byte, continuity, pointer_field,
// headers split over packets, stuffing, section bounds and the checks made before a section is
// handed to the section callback.
#include "sectab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
constexpr uint16_t kPid = 0x100;

// The header fields and payload bounds of a delivered section.
struct Header {
  uint8_t table_id;
  int syntax_indicator, private_indicator;
  uint16_t length, extension;
  uint8_t version;
  int current_next;
  uint8_t number, last_number;
  ptrdiff_t payload_start, payload_end; // from p_data
  bool single;                          // p_next is null
  friend bool operator==(const Header&, const Header&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Header& h) {
    return os << "{table_id " << int{h.table_id} << ", syntax " << h.syntax_indicator << ", private "
              << h.private_indicator << ", length " << h.length << ", extension " << h.extension << ", version "
              << int{h.version} << ", current_next " << h.current_next << ", number " << int{h.number} << "/"
              << int{h.last_number} << ", payload [" << h.payload_start << ", " << h.payload_end << "), single "
              << h.single << "}";
  }
};

// What the section callback was handed, copied before the section is released.
struct Received {
  Header header;
  Bytes bytes; // 3 + section_length bytes from p_data
};

// A decoder record set up as every Attach function sets one (counter 31, discontinuity pending, no
// section), whose section callback records and releases each section and, like a table decoder's
// gather function, clears the discontinuity flag: the reassembly with no table decoder behind it.
class Reassembly : public ::testing::Test {
protected:
  void SetUp() override { init(1024); }
  void TearDown() override { sectab_DeletePSISections(dec_.p_current_section); }

  void init(int32_t max_size) {
    sectab_DeletePSISections(dec_.p_current_section);
    dec_ = {};
    dec_.pf_callback = &Reassembly::on_section;
    dec_.p_private_decoder = this;
    dec_.i_section_max_size = max_size;
    dec_.i_continuity_counter = 31;
    dec_.b_discontinuity = 1;
    dec_.p_current_section = nullptr;
    got_.clear();
  }

  static void on_section(sectab_decoder_t* d, sectab_psi_section_t* s) {
    auto* self = static_cast<Reassembly*>(d->p_private_decoder);
    EXPECT_EQ(d, &self->dec_) << "the callback receives the handle that was pushed";
    self->got_.push_back({{s->i_table_id, s->b_syntax_indicator, s->b_private_indicator, s->i_length, s->i_extension,
                           s->i_version, s->b_current_next, s->i_number, s->i_last_number,
                           s->p_payload_start - s->p_data, s->p_payload_end - s->p_data, s->p_next == nullptr},
                          Bytes(s->p_data, s->p_data + 3 + s->i_length)});
    d->b_discontinuity = 0;
    sectab_DeletePSISections(s);
  }

  // Pushes the packets; returns the lines they wrote.
  Lines push(const Bytes& packets) {
    StderrCapture cap;
    push_packets(&dec_, packets);
    return cap.lines();
  }
  Lines push(std::initializer_list<Bytes> packets) {
    Bytes all;
    for (const Bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
    return push(all);
  }

  // The sections delivered since the last call, as bytes.
  std::vector<Bytes> take() {
    std::vector<Bytes> out;
    for (const Received& r : got_) out.push_back(r.bytes);
    got_.clear();
    return out;
  }

  sectab_decoder_t dec_{};
  std::vector<Received> got_;
};

// A packet of kPid that starts a section: payload_unit_start, pointer_field, payload.
Bytes start(uint8_t cc, uint8_t pointer, const Bytes& payload) {
  return PacketBuilder(kPid).cc(cc).pointer(pointer).payload(payload).bytes();
}
// A packet of kPid that continues: no payload_unit_start.
Bytes more(uint8_t cc, const Bytes& payload) {
  return PacketBuilder(kPid).cc(cc).payload(payload).bytes();
}

Bytes slice(const Bytes& b, size_t from, size_t to) {
  to = std::min(to, b.size());
  return Bytes(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(to));
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A short-form section (no CRC_32, so a wrong cut still arrives and shows which bytes went in)
// with `size` payload bytes counting from `seed`, 0xFF left out.
Bytes short_section(size_t size, uint8_t seed = 0, uint8_t table_id = 0x40) {
  Bytes payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(seed + i);
  std::replace(payload.begin(), payload.end(), uint8_t{0xFF}, uint8_t{0xFE});
  return SectionBuilder::short_form(table_id).payload(payload).bytes();
}

// A long-form section of exactly `total` bytes (12 at least) with a correct CRC_32.
Bytes long_section(size_t total, uint8_t table_id = 0x10) {
  return SectionBuilder::long_form(table_id).extension(0x0102).payload(Bytes(total - 12, 0x5A)).bytes();
}

std::string continuity(const char* kind, int received, int expected, int pid = kPid) {
  char line[128];
  std::snprintf(line, sizeof line, "libsectab error (PSI decoder): TS %s (received %d, expected %d) for PID %d", kind,
                received, expected, pid);
  return line;
}

const std::string kTooLong = "libsectab error (PSI decoder): PSI section too long";
const std::string kTooShort = "libsectab error (PSI decoder): PSI section too short";

// ---- header fields --------------------------------------------------------------------------

TEST_F(Reassembly, LongSectionHeaderFieldsAndPayloadBounds) {
  const Bytes s = SectionBuilder::long_form(0x02)
                      .extension(0xBEEF)
                      .version(21)
                      .current_next(false)
                      .number(3)
                      .last_number(7)
                      .private_indicator(true)
                      .payload({9, 8, 7, 6, 5})
                      .bytes();
  EXPECT_EQ(push(start(0, 0, s)), Lines{});
  ASSERT_EQ(got_.size(), 1U);
  // The flags hold the masked bit values; the CRC_32 is not payload.
  EXPECT_EQ(got_[0].header, (Header{0x02, 0x80, 0x40, 14, 0xBEEF, 21, 0, 3, 7, 8, 13, true}));
  EXPECT_EQ(got_[0].bytes, s);
}

TEST_F(Reassembly, ShortSectionIsDeliveredWithTheDefaults) {
  // Payload bytes that a long-form header would read as extension, version and numbers.
  const Bytes s = SectionBuilder::short_form(0x70).payload({0x12, 0x34, 0x3E, 0x05, 0x06, 0x00}).bytes();
  EXPECT_EQ(push(start(0, 0, s)), Lines{});
  ASSERT_EQ(got_.size(), 1U);
  // No CRC_32 test; extension 0, version 0, current_next 1, numbers 0, payload to the last byte.
  EXPECT_EQ(got_[0].header, (Header{0x70, 0, 0, 6, 0, 0, 1, 0, 0, 3, 9, true}));
  EXPECT_EQ(got_[0].bytes, s);
}

// ---- sync byte and continuity -------------------------------------------------------------------

TEST_F(Reassembly, BadSyncByteIsIgnoredAndLeavesTheCounter) {
  EXPECT_EQ(push(PacketBuilder(kPid).sync(0x46).cc(5).pointer(0).payload(short_section(4)).bytes()),
            Lines{"libsectab error (PSI decoder): not a TS packet"});
  EXPECT_EQ(dec_.i_continuity_counter, 31);
  EXPECT_EQ(dec_.p_current_section, nullptr);
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(push(start(0, 0, short_section(4))), Lines{}); // still the expected first counter
  EXPECT_EQ(take().size(), 1U);
}

TEST_F(Reassembly, FirstPacketIsExpectedToCarryCounterZero) {
  for (uint8_t cc : {0, 5, 15}) {
    SCOPED_TRACE(int{cc});
    init(1024);
    const Lines expected = cc == 0 ? Lines{} : Lines{continuity("discontinuity", cc, 0)};
    EXPECT_EQ(push(start(cc, 0, short_section(4))), expected);
    EXPECT_EQ(take().size(), 1U) << "a section may start in that packet";
    EXPECT_EQ(dec_.i_continuity_counter, cc);
  }
}

TEST_F(Reassembly, TheCounterWrapsAfter15) {
  Bytes packets;
  for (int i = 0; i < 20; ++i) {
    const Bytes p = start(static_cast<uint8_t>(i & 0x0F), 0, short_section(2, static_cast<uint8_t>(i)));
    packets.insert(packets.end(), p.begin(), p.end());
  }
  EXPECT_EQ(push(packets), Lines{});
  EXPECT_EQ(take().size(), 20U);
}

// At any counter (8: all four bits count), also where the counter wraps: a duplicate of counter 15
// is expected to be followed by 0.
TEST_F(Reassembly, DuplicateIsDroppedAndTheSectionSurvives) {
  for (const uint8_t cc : {1, 8, 15}) {
    SCOPED_TRACE(int{cc});
    init(1024);
    const auto before = static_cast<uint8_t>((cc + 15) & 0x0F), after = static_cast<uint8_t>((cc + 1) & 0x0F);
    dec_.i_continuity_counter = static_cast<uint8_t>((before + 15) & 0x0F); // as if the PID ran up to here
    ASSERT_EQ(push(start(before, 0, short_section(2))), Lines{});           // clears the pending discontinuity
    take();
    const Bytes s = short_section(300);
    const Bytes first = start(cc, 0, slice(s, 0, 183));
    EXPECT_EQ(push(first), Lines{});
    EXPECT_EQ(push(first), Lines{continuity("duplicate", cc, after)});
    EXPECT_NE(dec_.p_current_section, nullptr);
    EXPECT_EQ(push(more(after, slice(s, 183, s.size()))), Lines{});
    EXPECT_EQ(take(), std::vector<Bytes>{s});
  }
}

// While the discontinuity flag is still up the same repeated packet is a discontinuity: the section
// under reassembly goes, and the packet is then processed as any other.
TEST_F(Reassembly, RepeatWhileDiscontinuityPendingIsADiscontinuity) {
  const Bytes s = short_section(300);
  EXPECT_EQ(push(start(0, 0, slice(s, 0, 183))), Lines{});
  const Bytes tail = more(0, slice(s, 183, s.size()));
  EXPECT_EQ(push(tail), Lines{continuity("discontinuity", 0, 1)});
  EXPECT_EQ(dec_.p_current_section, nullptr);
  EXPECT_EQ(push(more(1, slice(s, 183, s.size()))), Lines{});
  EXPECT_TRUE(take().empty());

  // Repeated with its payload_unit_start, the packet opens the section again.
  init(1024);
  const Bytes first = start(0, 0, slice(s, 0, 183));
  EXPECT_EQ(push(first), Lines{});
  EXPECT_EQ(push(first), Lines{continuity("discontinuity", 0, 1)});
  EXPECT_EQ(push(more(1, slice(s, 183, s.size()))), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
}

// An adaptation-field-only packet repeats the counter, as ISO/IEC 13818-1 has it; it never adds
// bytes, and it is a duplicate or a discontinuity by the same rule as any other packet.
TEST_F(Reassembly, AdaptationOnlyPacketRepeatingTheCounter) {
  const Bytes s = short_section(300);
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    init(1024);
    // Without a section delivered, nothing clears the flag raised at attach.
    if (!pending) {
      ASSERT_EQ(push(start(0, 0, short_section(2))), Lines{});
      take();
    }
    const uint8_t cc = pending ? 0 : 1;
    ASSERT_EQ(push(start(cc, 0, slice(s, 0, 183))), Lines{});
    const Lines lines = push(PacketBuilder(kPid).cc(cc).no_payload().bytes());
    if (pending) {
      EXPECT_EQ(lines, Lines{continuity("discontinuity", cc, cc + 1)});
      EXPECT_EQ(dec_.p_current_section, nullptr);
    } else {
      EXPECT_EQ(lines, Lines{continuity("duplicate", cc, cc + 1)});
      ASSERT_NE(dec_.p_current_section, nullptr);
      EXPECT_EQ(dec_.p_current_section->p_payload_end - dec_.p_current_section->p_data, 183);
      EXPECT_EQ(push(more(static_cast<uint8_t>(cc + 1), slice(s, 183, s.size()))), Lines{});
      EXPECT_EQ(take(), std::vector<Bytes>{s});
    }
  }
}

TEST_F(Reassembly, ADiscontinuityReleasesTheSectionUnderReassembly) {
  const Bytes s = short_section(300);
  ASSERT_EQ(push(start(0, 0, slice(s, 0, 183))), Lines{});
  EXPECT_EQ(push(more(2, slice(s, 183, s.size()))), Lines{continuity("discontinuity", 2, 1)});
  EXPECT_EQ(dec_.p_current_section, nullptr);
  EXPECT_EQ(dec_.b_discontinuity, 1);
  EXPECT_TRUE(take().empty());
}

TEST_F(Reassembly, PacketsWithoutPayloadOrStartAddNothing) {
  EXPECT_EQ(push({more(0, short_section(4)), PacketBuilder(kPid).cc(1).no_payload().bytes(),
                  PacketBuilder(kPid).cc(2).reserved_control().bytes()}),
            Lines{});
  EXPECT_EQ(dec_.p_current_section, nullptr);
  EXPECT_TRUE(take().empty());
}

// ---- section boundaries -----------------------------------------------------------------------

// The 3 header bytes split after 1 or 2 bytes, or all in the first packet with the body after.
TEST_F(Reassembly, HeaderSplitOverTwoPackets) {
  const Bytes s = long_section(40);
  for (size_t in_first : {1, 2, 3}) {
    SCOPED_TRACE(in_first);
    init(1024);
    // The section starts in_first bytes before the end of the first packet.
    const auto pointer = static_cast<uint8_t>(183 - in_first);
    EXPECT_EQ(push(start(0, pointer, join({Bytes(pointer, 0x00), slice(s, 0, in_first)}))), Lines{});
    ASSERT_NE(dec_.p_current_section, nullptr);
    EXPECT_EQ(dec_.i_need, in_first < 3 ? static_cast<int32_t>(3 - in_first) : 37);
    EXPECT_EQ(dec_.b_complete_header, in_first < 3 ? 0 : 1);
    EXPECT_EQ(push(more(1, slice(s, in_first, s.size()))), Lines{});
    EXPECT_EQ(take(), std::vector<Bytes>{s});
  }
}

TEST_F(Reassembly, SectionEndingOnTheLastByteIsDeliveredByThatPacket) {
  const Bytes s = long_section(183);
  EXPECT_EQ(push(start(0, 0, s)), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
  EXPECT_EQ(dec_.p_current_section, nullptr);
}

// section_length 0 with its header on the last 3 bytes: complete once the next payload is seen.
TEST_F(Reassembly, EmptySectionEndingThePacketIsDeliveredByTheNextPayload) {
  const Bytes s = SectionBuilder::short_form(0x71).bytes();
  EXPECT_EQ(push(start(0, 180, join({Bytes(180, 0x00), s}))), Lines{});
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(dec_.i_need, 0);
  EXPECT_EQ(push(more(1, {})), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
}

TEST_F(Reassembly, SeveralSectionsInOnePacketThenStuffing) {
  const Bytes a = long_section(20, 0x10), b = short_section(5, 0, 0x41), c = long_section(30, 0x11);
  // Without the 0xFF, the byte after the last section would open one more.
  EXPECT_EQ(push(start(0, 0, join({a, b, c}))), Lines{});
  EXPECT_EQ(take(), (std::vector<Bytes>{a, b, c}));
  EXPECT_EQ(dec_.p_current_section, nullptr);
}

TEST_F(Reassembly, PointerFieldSkipsTheEndOfAnUnseenSection) {
  const Bytes s = short_section(10);
  EXPECT_EQ(push(start(0, 7, join({Bytes(7, 0x33), s}))), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
}

// With a section under reassembly, the bytes before the pointer position are its tail and the new
// section starts at that position.
TEST_F(Reassembly, PointerFieldWhileASectionIsUnderReassembly) {
  const Bytes a = long_section(200), b = long_section(50, 0x11);
  Packetizer pz(kPid);
  const Bytes ts = pz.packetize({a, b});
  ASSERT_EQ(ts.size(), 2 * kTsPacketSize);
  EXPECT_EQ(ts[kTsPacketSize + 4], 17) << "pointer_field of the second packet";
  EXPECT_EQ(push(ts), Lines{});
  EXPECT_EQ(take(), (std::vector<Bytes>{a, b}));
}

// The pointer says a new section starts after 3 bytes, but the one under reassembly needs 7: it
// lost bytes of its own, and taking the new section's would corrupt both. It is dropped with a line
// and the new section, which starts at the pointer, is delivered whole. The same when the old
// section would need more than the whole packet (its section_length read from bytes that were no
// section).
TEST_F(Reassembly, SectionCutShortByThePointerIsDropped) {
  const Bytes b = short_section(10, 0x20, 0x41); // 13 bytes
  const Bytes a = short_section(187);            // 190 bytes, of which 183 + 3 arrive
  const std::string line = "libsectab error (PSI decoder): section cut short by the next section";
  EXPECT_EQ(push({start(0, 0, slice(a, 0, 183)), start(1, 3, join({slice(a, 183, 186), b}))}), Lines{line});
  EXPECT_EQ(take(), std::vector<Bytes>{b});

  init(1024);
  const Bytes c = short_section(500);
  EXPECT_EQ(push({start(0, 0, slice(c, 0, 183)), start(1, 10, join({slice(c, 183, 193), b}))}), Lines{line});
  EXPECT_EQ(take(), std::vector<Bytes>{b});

  // Cut in its header: two of its three header bytes came before the pointer's section.
  init(1024);
  EXPECT_EQ(push({start(0, 181, join({Bytes(181, 0xFF), slice(a, 0, 2)})), start(1, 0, b)}), Lines{line});
  EXPECT_EQ(take(), std::vector<Bytes>{b});
}

// A section that ends exactly at the pointer position is the pointer's predecessor: both are
// delivered, without a line.
TEST_F(Reassembly, SectionEndingAtThePointerIsComplete) {
  const Bytes b = short_section(10, 0x20, 0x41);
  const Bytes a = short_section(187);
  EXPECT_EQ(push({start(0, 0, slice(a, 0, 183)), start(1, 7, join({slice(a, 183, 190), b}))}), Lines{});
  EXPECT_EQ(take(), (std::vector<Bytes>{a, b}));
}

// A pointer_field past the end of the packet opens a section that gets no byte from this packet.
TEST_F(Reassembly, PointerPastTheEndOpensAnEmptySection) {
  const Bytes s = short_section(20);
  EXPECT_EQ(push(start(0, 200, {})), Lines{});
  ASSERT_NE(dec_.p_current_section, nullptr);
  EXPECT_EQ(dec_.p_current_section->p_payload_end, dec_.p_current_section->p_data);
  EXPECT_EQ(dec_.i_need, 3);
  EXPECT_EQ(push(more(1, s)), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});

  // The same after a section that completes in the packet.
  init(1024);
  const Bytes a = short_section(300);
  EXPECT_EQ(push({start(0, 0, slice(a, 0, 183)), start(1, 250, slice(a, 183, 303)), more(2, s)}), Lines{});
  EXPECT_EQ(take(), (std::vector<Bytes>{a, s}));
}

// A packet that starts a unit but whose adaptation field leaves no byte for the pointer_field
// carries nothing; nothing past byte 188 is read (each packet is pushed from an exact buffer).
TEST_F(Reassembly, AdaptationFieldLeavingNoRoomForThePointer) {
  for (uint8_t af : {183, 184, 200, 255}) {
    SCOPED_TRACE(int{af});
    init(1024);
    EXPECT_EQ(push(PacketBuilder(kPid).cc(0).adaptation(af).pointer(0).bytes()), Lines{});
    EXPECT_EQ(dec_.p_current_section, nullptr);
  }
  // With a section under reassembly, the section is neither changed nor released.
  init(1024);
  const Bytes s = short_section(300);
  EXPECT_EQ(push({start(0, 0, slice(s, 0, 183)), PacketBuilder(kPid).cc(1).adaptation(183).pointer(0).bytes(),
                  more(2, slice(s, 183, s.size()))}),
            Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
  // adaptation_field_length 182 leaves just the pointer_field: the section opened there starts in
  // the next packet.
  init(1024);
  const Bytes small = short_section(20);
  EXPECT_EQ(push({PacketBuilder(kPid).cc(0).adaptation(182).pointer(0).bytes(), more(1, small)}), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{small});
}

TEST_F(Reassembly, AdaptationFieldBeforeThePayload) {
  const Bytes s = long_section(100);
  EXPECT_EQ(push(PacketBuilder(kPid).cc(0).adaptation(50).pointer(0).payload(s).bytes()), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
}

// ---- section_length bounds ------------------------------------------------------------------------

TEST_F(Reassembly, SectionLengthAgainstTheBufferSize) {
  struct Case {
    int32_t buffer;
    uint16_t length;
    bool accepted;
  };
  for (const Case& c : {Case{1024, 1021, true}, Case{1024, 1022, false}, Case{4096, 4093, true},
                        Case{4096, 4094, false}, Case{4096, 4095, false}}) {
    SCOPED_TRACE(c.length);
    init(c.buffer);
    const Bytes s = long_section(3 + size_t{c.length});
    Packetizer pz(kPid);
    const Lines lines = push(pz.packetize(s));
    if (c.accepted) {
      EXPECT_EQ(lines, Lines{});
      EXPECT_EQ(take(), std::vector<Bytes>{s});
    } else {
      EXPECT_EQ(lines, Lines{kTooLong});
      EXPECT_TRUE(take().empty());
    }
    EXPECT_EQ(dec_.p_current_section, nullptr);
  }
}

// A too-long header completed in a packet whose pointer_field is pending: the reassembly resumes at
// the pointer position.
TEST_F(Reassembly, TooLongResumesAtThePendingPointer) {
  const Bytes big = SectionBuilder::short_form(0x40).section_length(2000).bytes(); // just the header
  const Bytes s = short_section(8);
  EXPECT_EQ(push({start(0, 181, join({Bytes(181, 0x00), slice(big, 0, 2)})),
                  start(1, 4, join({slice(big, 2, 3), Bytes(3, 0xEE), s}))}),
            Lines{kTooLong});
  EXPECT_EQ(take(), std::vector<Bytes>{s});
}

// A long-form section needs 9 bytes after section_length for its header and CRC_32; below that it
// is refused before the CRC test, even with a CRC_32 that matches its bytes.
TEST_F(Reassembly, LongSectionShorterThanItsHeaderIsRefused) {
  for (uint16_t length : {0, 3, 4, 5, 8}) {
    SCOPED_TRACE(length);
    init(1024);
    Bytes s = SectionBuilder::long_form(0x10).section_length(length).bytes();
    s.resize(3);
    if (length >= 4) {
      s.resize(3 + size_t{length} - 4, 0x00);
      append_crc32(s);
    } else {
      s.resize(3 + size_t{length}, 0x00);
    }
    EXPECT_EQ(push(start(0, 0, s)), Lines{kTooShort});
    EXPECT_TRUE(take().empty());
  }
  init(1024);
  const Bytes shortest = SectionBuilder::long_form(0x10).bytes(); // section_length 9
  EXPECT_EQ(push(start(0, 0, shortest)), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{shortest});
}

// ---- checks before delivery --------------------------------------------------------------------

TEST_F(Reassembly, BadCrcIsRefusedWithItsLine) {
  const Bytes bad = SectionBuilder::long_form(0x10).payload({1, 2, 3}).corrupt_crc().bytes();
  const Bytes good = long_section(20);
  char line[80];
  std::snprintf(line, sizeof line, "libsectab error (misc PSI): Bad CRC_32 (0x%08x) !!!", reference_crc32(bad));
  EXPECT_EQ(push(start(0, 0, join({bad, good}))), Lines{line});
  EXPECT_EQ(take(), std::vector<Bytes>{good});
}

TEST_F(Reassembly, StuffingSectionsAreDroppedSilently) {
  const Bytes good = long_section(20);
  Bytes too_short = SectionBuilder::long_form(0x72).section_length(5).bytes();
  too_short.resize(8); // too short for the long form, still no line
  const Bytes stuffing[] = {
      SectionBuilder::long_form(0x72).payload({1, 2, 3}).corrupt_crc().bytes(),
      too_short,
      SectionBuilder::short_form(0x72).payload(Bytes(10, 0x00)).bytes(),
  };
  for (const Bytes& st : stuffing) {
    init(1024);
    EXPECT_EQ(push(start(0, 0, join({st, good}))), Lines{});
    EXPECT_EQ(take(), std::vector<Bytes>{good});
  }
}

// ---- allocation failures -------------------------------------------------------------------------

// A section that cannot be allocated when it opens drops the rest of the packet and leaves the
// decoder idle; the next packet that starts a section works again.
TEST_F(Reassembly, SectionAllocationFailureDropsTheRestOfThePacket) {
  const Bytes a = short_section(10, 0), b = short_section(10, 50);
  const Bytes packet = start(0, 0, join({a, b}));
  const size_t runs = for_each_allocation_failure([&](const AllocFailure& fail) {
    init(1024);
    {
      StderrCapture cap;
      push_packets(&dec_, packet);
      EXPECT_EQ(cap.lines(), Lines{});
    }
    EXPECT_EQ(dec_.p_current_section, nullptr);
    // Allocations 1 and 2 open a, 3 and 4 open b.
    const std::vector<Bytes> expected = !fail.triggered()       ? std::vector<Bytes>{a, b}
                                        : fail.requested() <= 2 ? std::vector<Bytes>{}
                                                                : std::vector<Bytes>{a};
    EXPECT_EQ(take(), expected);
  });
  EXPECT_EQ(runs, 4U);

  init(1024);
  {
    AllocFailure fail(1);
    EXPECT_EQ(push(packet), Lines{});
  }
  EXPECT_EQ(push(start(1, 0, b)), Lines{});
  EXPECT_EQ(take(), std::vector<Bytes>{b});
}

TEST_F(Reassembly, NullArgumentsAreIgnored) {
  const Bytes p = start(0, 0, short_section(2));
  sectab_PushPacket(nullptr, p.data());
  sectab_PushPacket(&dec_, nullptr);
  EXPECT_EQ(dec_.i_continuity_counter, 31);
  EXPECT_TRUE(got_.empty());
}

} // namespace
} // namespace sectab::test
