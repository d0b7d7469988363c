// The packetizer of the C++ interface: packet layout checked against an independent reader of the
// packets, and round trips of every table type through the library's packet reassembly.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include "sectab.hpp"
#include "support/section_builder.hpp"

namespace {

using sectab::test::Bytes;
using sectab::test::SectionBuilder;

// A section record holding a copy of built section bytes.
sectab::Sections section_of(const Bytes& b) {
  sectab::Sections s(sectab_NewPSISection(static_cast<int>(b.size())));
  std::memcpy(s->p_data, b.data(), b.size());
  s->b_syntax_indicator = (b[1] & 0x80) != 0;
  s->p_payload_end = s->p_data + b.size() - (s->b_syntax_indicator ? 4 : 0);
  return s;
}

// A private short-form section of `size` bytes in all (header included), its bytes numbered.
Bytes section_bytes(size_t size, uint8_t seed) {
  Bytes payload(size - 3);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>((seed + i) % 0xFE);
  return SectionBuilder::short_form(0x80).private_indicator(true).payload(payload).bytes();
}

Bytes wire_bytes(const sectab_psi_section_t& s) {
  return Bytes(s.p_data, s.p_data + sectab::Packetizer::wire_size(s));
}

struct PacketHeader {
  bool unit_start;
  std::optional<uint8_t> pointer;
};

// Reads packets back the way a receiver does, independently of the library: the sections they
// carry, and per packet its start indicator and pointer_field. Fails the test on a pointer_field
// that does not meet a section boundary, a section start in a packet without the indicator, or
// stuffing other than 0xFF after the last section of a packet.
struct PacketReader {
  std::vector<Bytes> sections;
  std::vector<PacketHeader> headers;
  std::vector<uint8_t> counters;
  Bytes cur;

  size_t want() const { return cur.size() < 3 ? 3 : 3 + (((cur[1] & 0x0Fu) << 8) | cur[2]); }
  size_t take(const uint8_t* d, size_t n) {
    size_t i = 0;
    while (i < n) {
      cur.push_back(d[i++]);
      if (cur.size() >= 3 && cur.size() == want()) {
        sections.push_back(cur);
        cur.clear();
        break;
      }
    }
    return i;
  }
  void read(const Bytes& ts, uint16_t pid) {
    ASSERT_EQ(ts.size() % sectab::kPacketSize, 0u);
    for (size_t off = 0; off < ts.size(); off += sectab::kPacketSize) {
      const uint8_t* p = ts.data() + off;
      ASSERT_EQ(p[0], 0x47);
      ASSERT_EQ(sectab::packet_pid(p), pid);
      ASSERT_EQ(p[3] & 0xF0, 0x10) << "payload only, no scrambling";
      counters.push_back(p[3] & 0x0F);
      const bool pusi = (p[1] & 0x40) != 0;
      const uint8_t* pl = p + 4;
      size_t n = 184, pos = 0;
      PacketHeader h{pusi, std::nullopt};
      if (pusi) {
        h.pointer = pl[0];
        ++pl;
        --n;
        const size_t ptr = *h.pointer;
        ASSERT_LE(ptr, n);
        ASSERT_EQ(!cur.empty(), ptr > 0) << "packet " << headers.size();
        if (ptr > 0) {
          ASSERT_EQ(take(pl, ptr), ptr);
        }
        ASSERT_TRUE(cur.empty()) << "pointer_field inside a section, packet " << headers.size();
        pos = ptr;
      } else {
        ASSERT_FALSE(cur.empty()) << "continuation packet outside a section";
        pos = take(pl, n);
      }
      headers.push_back(h);
      while (pos < n) {
        if (cur.empty() && pl[pos] == 0xFF) {
          for (; pos < n; ++pos) ASSERT_EQ(pl[pos], 0xFF) << "stuffing";
          break;
        }
        ASSERT_TRUE(pusi || !cur.empty()) << "section start without payload_unit_start";
        pos += take(pl + pos, n - pos);
      }
    }
    EXPECT_TRUE(cur.empty()) << "last section incomplete";
  }
};

struct LayoutCase {
  const char* name;
  std::vector<size_t> sizes;
  sectab::Packetizer::Packing packing;
  std::vector<PacketHeader> packets;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr auto kPacked = sectab::Packetizer::Packing::packed;
constexpr auto kSeparate = sectab::Packetizer::Packing::each_in_new_packet;

class PacketizerLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PacketizerLayout, PacketsCarryTheSectionsWithTheirStartsDeclared) {
  const LayoutCase& c = GetParam();
  std::vector<Bytes> input;
  std::vector<sectab::Sections> owned;
  std::vector<const sectab_psi_section_t*> list;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    input.push_back(section_bytes(c.sizes[i], static_cast<uint8_t>(i * 7)));
    owned.push_back(section_of(input.back()));
    list.push_back(owned.back().get());
  }
  sectab::Packetizer pk(c.packing);
  Bytes ts;
  pk.put(0x123, list, ts);

  PacketReader r;
  r.read(ts, 0x123);
  EXPECT_EQ(r.sections, input);
  ASSERT_EQ(r.headers.size(), c.packets.size());
  for (size_t i = 0; i < c.packets.size(); ++i) {
    EXPECT_EQ(r.headers[i].unit_start, c.packets[i].unit_start) << "packet " << i;
    EXPECT_EQ(r.headers[i].pointer, c.packets[i].pointer) << "packet " << i;
    EXPECT_EQ(r.counters[i], i) << "packet " << i;
  }
  EXPECT_EQ(pk.next_cc(0x123), c.packets.size() % 16);
}

const std::optional<uint8_t> kNone;
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketizerLayout,
    ::testing::Values(
        LayoutCase{"OneShortSection", {20}, kPacked, {{true, 0}}},
        LayoutCase{"SpanningThreePackets", {400}, kPacked, {{true, 0}, {false, kNone}, {false, kNone}}},
        LayoutCase{"ThreeInOnePacket", {20, 30, 40}, kPacked, {{true, 0}}},
        // The second section starts after the 17 bytes that end the first one.
        LayoutCase{"StartInAContinuationPacket", {200, 30}, kPacked, {{true, 0}, {true, 17}}},
        LayoutCase{"EndsAtTheLastByteOfTheFirstPacket", {183, 30}, kPacked, {{true, 0}, {true, 0}}},
        LayoutCase{
            "EndsAtTheLastByteOfAContinuationPacket", {183 + 184, 10}, kPacked, {{true, 0}, {false, kNone}, {true, 0}}},
        // 183 bytes left: with a pointer_field the next section could not start in this packet,
        // so it ends in stuffing and the next one starts a packet.
        LayoutCase{"NoRoomForAPointerField", {183 + 183, 10}, kPacked, {{true, 0}, {false, kNone}, {true, 0}}},
        // 182 bytes left: the pointer_field fits, the next section starts at the last byte.
        LayoutCase{"NextStartsAtTheLastByte", {183 + 182, 10}, kPacked, {{true, 0}, {true, 182}, {false, kNone}}},
        LayoutCase{"FullPacketsThenAFollower",
                   {183 + 184 + 184, 5, 6},
                   kPacked,
                   {{true, 0}, {false, kNone}, {false, kNone}, {true, 0}}},
        LayoutCase{"EachInANewPacket", {20, 30, 200}, kSeparate, {{true, 0}, {true, 0}, {true, 0}, {false, kNone}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Packetizer, LargestSectionFillsItsPackets) {
  // 4096 bytes: 183 in the first packet, then 184 per packet.
  Bytes b = section_bytes(4096, 1);
  sectab::Sections s = section_of(b);
  sectab::Packetizer pk;
  Bytes ts;
  pk.put_section(0x20, *s, ts);
  EXPECT_EQ(ts.size() / sectab::kPacketSize, 23u); // 183 + 22 * 184 >= 4096
  PacketReader r;
  r.read(ts, 0x20);
  ASSERT_EQ(r.sections.size(), 1u);
  EXPECT_EQ(r.sections[0], b);
}

TEST(Packetizer, ContinuityCountersRunPerPidAcrossCalls) {
  sectab::Sections small = section_of(section_bytes(20, 0));
  sectab::Sections big = section_of(section_bytes(400, 0)); // 3 packets
  sectab::Packetizer pk;
  Bytes ts;
  for (int i = 0; i < 6; ++i) {
    pk.put_section(0x100, *big, ts);
    pk.put_section(0x1FFF, *small, ts);
  }
  std::vector<uint8_t> cc_a, cc_b;
  for (size_t off = 0; off < ts.size(); off += sectab::kPacketSize) {
    const uint8_t* p = ts.data() + off;
    (sectab::packet_pid(p) == 0x100 ? cc_a : cc_b).push_back(p[3] & 0x0F);
  }
  ASSERT_EQ(cc_a.size(), 18u);
  ASSERT_EQ(cc_b.size(), 6u);
  for (size_t i = 0; i < cc_a.size(); ++i) EXPECT_EQ(cc_a[i], i % 16) << i;
  for (size_t i = 0; i < cc_b.size(); ++i) EXPECT_EQ(cc_b[i], i) << i;
  EXPECT_EQ(pk.next_cc(0x100), 18 % 16);
  EXPECT_EQ(pk.next_cc(0x1FFF), 6);
  EXPECT_EQ(pk.next_cc(0x101), 0);
}

TEST(Packetizer, ChainSectionsArePackedTogether) {
  // A PAT of three sections of two programs each fits one packet.
  sectab::Pat pat = sectab::make_table<sectab_pat_t>();
  sectab_InitPAT(pat.get(), 7, 1, 1);
  for (uint16_t i = 1; i <= 6; ++i) sectab_PATAddProgram(pat.get(), i, static_cast<uint16_t>(0x100 + i));
  sectab::Sections chain(sectab_GenPATSections(pat.get(), 2));
  ASSERT_EQ(sectab::sections(chain).size(), 3u);
  Bytes ts;
  sectab::Packetizer().put_chain(0, chain.get(), ts);
  PacketReader r;
  r.read(ts, 0);
  ASSERT_EQ(ts.size(), sectab::kPacketSize);
  std::vector<Bytes> expected;
  for (const sectab_psi_section_t& s : sectab::sections(chain)) expected.push_back(wire_bytes(s));
  EXPECT_EQ(r.sections, expected);
}

// ---- round trips through the library's reassembly ----------------------------------------------

// The bytes of every section of a chain, in order.
Bytes chain_bytes(const sectab_psi_section_t* chain) {
  Bytes out;
  for (; chain != nullptr; chain = chain->p_next) {
    const Bytes b = wire_bytes(*chain);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

const uint8_t kDescriptor[] = {'a', 'b', 'c', 'd', 'e', 'f'};

// Each table is generated, packetized (packed, its sections sharing packets), pushed through a
// decoder of the C++ interface, and the table received is generated again: the same bytes.
TEST(PacketizerRoundTrip, PsiTablesComeBackByteForByte) {
  for (int packing = 0; packing < 2; ++packing) {
    sectab::Packetizer pk(packing == 0 ? kPacked : kSeparate);
    SCOPED_TRACE(packing);

    sectab::Pat pat = sectab::make_table<sectab_pat_t>();
    sectab_InitPAT(pat.get(), 0x1234, 3, 1);
    for (uint16_t i = 1; i <= 200; ++i) sectab_PATAddProgram(pat.get(), i, static_cast<uint16_t>(0x20 + i));
    sectab::Sections pat_sections(sectab_GenPATSections(pat.get(), 40));
    Bytes got;
    auto pat_dec = sectab::attach_pat([&](sectab::Pat t) {
      sectab::Sections again(sectab_GenPATSections(t.get(), 40));
      got = chain_bytes(again.get());
    });
    Bytes ts;
    pk.put_chain(0, pat_sections.get(), ts);
    EXPECT_EQ(pat_dec.push(ts), ts.size() / sectab::kPacketSize);
    EXPECT_EQ(got, chain_bytes(pat_sections.get()));

    sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
    sectab_InitPMT(pmt.get(), 9, 2, 1, 0x101);
    sectab_PMTAddDescriptor(pmt.get(), 0x05, sizeof kDescriptor, kDescriptor);
    for (uint16_t i = 0; i < 120; ++i) {
      sectab_pmt_es_t* es = sectab_PMTAddES(pmt.get(), 0x1B, static_cast<uint16_t>(0x200 + i));
      sectab_PMTESAddDescriptor(es, 0x0A, sizeof kDescriptor, kDescriptor);
    }
    sectab::Sections pmt_sections(sectab_GenPMTSections(pmt.get()));
    ASSERT_GT(sectab::sections(pmt_sections).size(), 1u);
    got.clear();
    auto pmt_dec = sectab::attach_pmt(9, [&](sectab_pmt_t& t) {
      sectab::Sections again(sectab_GenPMTSections(&t));
      got = chain_bytes(again.get());
    });
    ts.clear();
    pk.put_chain(0x30, pmt_sections.get(), ts);
    pmt_dec.push(ts);
    EXPECT_EQ(got, chain_bytes(pmt_sections.get()));

    sectab::Cat cat = sectab::make_table<sectab_cat_t>();
    sectab_InitCAT(cat.get(), 4, 1);
    for (int i = 0; i < 3; ++i) sectab_CATAddDescriptor(cat.get(), 0x09, sizeof kDescriptor, kDescriptor);
    sectab::Sections cat_sections(sectab_GenCATSections(cat.get()));
    got.clear();
    auto cat_dec = sectab::attach_cat([&](sectab::Cat t) {
      sectab::Sections again(sectab_GenCATSections(t.get()));
      got = chain_bytes(again.get());
    });
    ts.clear();
    pk.put_chain(1, cat_sections.get(), ts);
    cat_dec.push(ts);
    EXPECT_EQ(got, chain_bytes(cat_sections.get()));
  }
}

// The service information tables of one PID, packed together into the same packets, through one
// demultiplexer whose new-subtable handler attaches the typed decoders.
TEST(PacketizerRoundTrip, SubtablesOfOnePidComeBackThroughTheDemultiplexer) {
  sectab::Sdt sdt = sectab::make_table<sectab_sdt_t>();
  sectab_InitSDT(sdt.get(), 0x10, 1, 1, 0x20);
  for (uint16_t i = 0; i < 60; ++i) {
    sectab_sdt_service_t* s = sectab_SDTAddService(sdt.get(), i, 1, 0, 4, 0);
    sectab_SDTServiceAddDescriptor(s, 0x48, sizeof kDescriptor, kDescriptor);
  }
  sectab::Nit nit = sectab::make_table<sectab_nit_t>();
  sectab_InitNIT(nit.get(), 0x30, 2, 1);
  sectab_NITAddDescriptor(nit.get(), 0x40, sizeof kDescriptor, kDescriptor);
  sectab_NITTSAddDescriptor(sectab_NITAddTS(nit.get(), 0x10, 0x20), 0x41, sizeof kDescriptor, kDescriptor);
  sectab::Bat bat = sectab::make_table<sectab_bat_t>();
  sectab_InitBAT(bat.get(), 0x40, 3, 1);
  sectab_BATBouquetAddDescriptor(bat.get(), 0x47, sizeof kDescriptor, kDescriptor);
  sectab_BATAddTS(bat.get(), 0x11, 0x21);
  sectab::Tot tot = sectab::make_table<sectab_tot_t>();
  sectab_InitTOT(tot.get(), 0xC079123456ull);
  sectab_TOTAddDescriptor(tot.get(), 0x58, sizeof kDescriptor, kDescriptor);
  sectab::Sis sis = sectab::make_table<sectab_sis_t>();
  sectab_InitSIS(sis.get(), 0);
  // An EIT has no generator: one section written by hand. Its payload: transport_stream_id,
  // original_network_id, segment_last_section_number, last_table_id, then one event (event_id
  // 0x0102, start_time, duration, running_status 4, free_CA 0) with one 2-byte descriptor.
  const Bytes eit_section = SectionBuilder::long_form(0x4E)
                                .extension(0x55)
                                .version(5)
                                .payload({0x00, 0x10, 0x00, 0x20, 0x00, 0x4E,                         //
                                          0x01, 0x02, 0xC0, 0x79, 0x12, 0x00, 0x00, 0x01, 0x30, 0x00, //
                                          0x80, 0x04, 0x4D, 0x02, 'x',  'y'})
                                .bytes();

  struct Generated {
    sectab::Sections sdt, nit, bat, tot, sis, eit;
  } in{sectab::Sections(sectab_GenSDTSections(sdt.get())), sectab::Sections(sectab_GenNITSections(nit.get(), 0x40)),
       sectab::Sections(sectab_GenBATSections(bat.get())), sectab::Sections(sectab_GenTOTSections(tot.get())),
       sectab::Sections(sectab_GenSISSections(sis.get())), section_of(eit_section)};
  ASSERT_TRUE(in.sdt && in.nit && in.bat && in.tot && in.sis);

  Bytes got_sdt, got_nit, got_bat, got_tot, got_sis;
  int eit_events = -1;
  uint16_t eit_event_id = 0;
  size_t eit_descriptor_length = 0;
  int new_pairs = 0;
  auto demux = sectab::attach_demux([&](sectab::Subtables& st, uint8_t table_id, uint16_t ext) {
    ++new_pairs;
    switch (table_id) {
    case 0x42:
      st.attach<sectab_sdt_t>(table_id, ext, [&](sectab::Sdt t) {
        got_sdt = chain_bytes(sectab::Sections(sectab_GenSDTSections(t.get())).get());
      });
      break;
    case 0x40:
      st.attach<sectab_nit_t>(table_id, ext, [&](sectab::Nit t) {
        got_nit = chain_bytes(sectab::Sections(sectab_GenNITSections(t.get(), 0x40)).get());
      });
      break;
    case 0x4A:
      st.attach<sectab_bat_t>(table_id, ext, [&](sectab_bat_t& t) {
        got_bat = chain_bytes(sectab::Sections(sectab_GenBATSections(&t)).get());
      });
      break;
    case 0x73:
      st.attach<sectab_tot_t>(table_id, ext, [&](sectab::Tot t) {
        got_tot = chain_bytes(sectab::Sections(sectab_GenTOTSections(t.get())).get());
      });
      break;
    case 0xFC:
      st.attach<sectab_sis_t>(table_id, ext, [&](sectab::Sis t) {
        got_sis = chain_bytes(sectab::Sections(sectab_GenSISSections(t.get())).get());
      });
      break;
    case 0x4E:
      st.attach<sectab_eit_t>(table_id, ext, [&](sectab::Eit t) {
        eit_events = static_cast<int>(sectab::events(*t).size());
        for (const sectab_eit_event_t& e : sectab::events(*t)) {
          eit_event_id = e.i_event_id;
          for (const sectab_descriptor_t& d : sectab::descriptors(e)) eit_descriptor_length += d.i_length;
        }
      });
      break;
    default:
      break;
    }
  });
  ASSERT_TRUE(demux);

  std::vector<const sectab_psi_section_t*> all;
  for (sectab_psi_section_t* chain :
       {in.sdt.get(), in.nit.get(), in.bat.get(), in.tot.get(), in.sis.get(), in.eit.get()})
    for (sectab_psi_section_t& s : sectab::sections(chain)) all.push_back(&s);
  Bytes ts;
  sectab::Packetizer pk;
  pk.put(0x11, all, ts);
  size_t total = 0;
  for (const sectab_psi_section_t* s : all) total += sectab::Packetizer::wire_size(*s);
  EXPECT_LT(ts.size() / sectab::kPacketSize, total / 183 + 2) << "sections share packets";
  // The packets of another PID in the buffer are skipped.
  Bytes other = ts;
  for (size_t off = 0; off < other.size(); off += sectab::kPacketSize) other[off + 2] = 0x12;
  ts.insert(ts.begin(), other.begin(), other.end());
  EXPECT_EQ(sectab::push_packets(demux.handle(), ts, 0x11), other.size() / sectab::kPacketSize);

  EXPECT_EQ(new_pairs, 6);
  EXPECT_EQ(got_sdt, chain_bytes(in.sdt.get()));
  EXPECT_EQ(got_nit, chain_bytes(in.nit.get()));
  EXPECT_EQ(got_bat, chain_bytes(in.bat.get()));
  EXPECT_EQ(got_tot, chain_bytes(in.tot.get()));
  EXPECT_EQ(got_sis, chain_bytes(in.sis.get()));
  EXPECT_EQ(eit_events, 1);
  EXPECT_EQ(eit_event_id, 0x0102);
  EXPECT_EQ(eit_descriptor_length, 2u);
}

} // namespace
