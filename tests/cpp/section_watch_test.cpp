// Watching the sections that a pushed packet completes, before the decoder of the handle takes them:
// every section is seen once and in order, the decoder works as it does unwatched, and the handle is
// left as it was, also when a callback pushes another watched handle.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sectab.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// The section numbers and table_ids that a watch saw.
struct Seen {
  std::vector<std::pair<unsigned, unsigned>> sections; // (table_id, section_number)
  void operator()(const sectab_psi_section_t& s) { sections.emplace_back(s.i_table_id, s.i_number); }
};

template <class D, class W> void push_each(const D& decoder, const Bytes& ts, W& watch) {
  for (size_t off = 0; off + sectab::kPacketSize <= ts.size(); off += sectab::kPacketSize)
    sectab::push_watched(decoder.handle(), ts.data() + off, watch);
}

// An SDT of `services` services in as many sections as they need (about 50 to a section).
Bytes sdt_packets(sectab::Packetizer& pk, uint8_t version, uint16_t services) {
  sectab::Sdt sdt = sectab::make_table<sectab_sdt_t>();
  sectab_InitSDT(sdt.get(), 7, version, 1, 1);
  const uint8_t name[] = {0x01, 0x00, 0x0C, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
  for (uint16_t i = 0; i < services; ++i)
    sectab_SDTServiceAddDescriptor(sectab_SDTAddService(sdt.get(), i, 0, 0, 1, 0), 0x48, sizeof name, name);
  sectab::Sections chain(sectab_GenSDTSections(sdt.get()));
  Bytes ts;
  pk.put_chain(0x11, chain.get(), ts);
  return ts;
}

TEST(SectionWatch, ADemultiplexerAttachesAndDeliversWhileWatched) {
  sectab::Packetizer pk;
  std::vector<size_t> delivered; // services per SDT
  auto demux = sectab::attach_demux([&](sectab::Subtables& st, uint8_t table_id, uint16_t extension) {
    // Attaching checks that the handle is a demultiplexer's: its own callback is in place here.
    EXPECT_TRUE(st.attach<sectab_sdt_t>(table_id, extension,
                                        [&](sectab::Sdt t) { delivered.push_back(sectab::services(*t).size()); }));
  });
  ASSERT_TRUE(demux);
  const sectab_callback own = demux.handle()->pf_callback;
  Seen seen;
  const Bytes ts = sdt_packets(pk, 0, 120);
  push_each(demux, ts, seen);
  ASSERT_GT(seen.sections.size(), 1u);
  for (size_t i = 0; i < seen.sections.size(); ++i)
    EXPECT_EQ(seen.sections[i], std::make_pair(0x42u, static_cast<unsigned>(i)));
  EXPECT_EQ(delivered, std::vector<size_t>{120});
  EXPECT_EQ(demux.handle()->pf_callback, own);

  // Unwatched, the same decoder goes on as before, and the watch sees nothing more.
  const size_t watched = seen.sections.size();
  const Bytes next = sdt_packets(pk, 1, 3);
  for (size_t off = 0; off < next.size(); off += sectab::kPacketSize)
    sectab::push_packet(demux.handle(), next.data() + off);
  EXPECT_EQ(delivered, (std::vector<size_t>{120, 3}));
  EXPECT_EQ(seen.sections.size(), watched);
}

// Two PAT versions, one section each, in one packet: the first table's callback pushes a watched
// CAT packet before the second section of the same packet is reached.
TEST(SectionWatch, ACallbackMayPushAnotherWatchedHandle) {
  sectab::Packetizer pk;
  std::vector<sectab::Sections> chains;
  for (uint8_t version : {1, 2}) {
    sectab::Pat pat = sectab::make_table<sectab_pat_t>();
    sectab_InitPAT(pat.get(), 1, version, 1);
    sectab_PATAddProgram(pat.get(), 1, 0x100);
    chains.emplace_back(sectab_GenPATSections(pat.get(), 0));
  }
  const sectab_psi_section_t* both[] = {chains[0].get(), chains[1].get()};
  Bytes pat_ts;
  pk.put(0, both, pat_ts);
  ASSERT_EQ(pat_ts.size(), sectab::kPacketSize);

  sectab::Cat cat = sectab::make_table<sectab_cat_t>();
  sectab_InitCAT(cat.get(), 4, 1);
  sectab::Sections cat_chain(sectab_GenCATSections(cat.get()));
  Bytes cat_ts;
  pk.put_chain(1, cat_chain.get(), cat_ts);

  int cats = 0;
  Seen inner;
  auto cat_decoder = sectab::attach_cat([&](sectab::Cat t) { cats += t->i_version == 4; });
  std::vector<unsigned> pats;
  auto pat_decoder = sectab::attach_pat([&](sectab::Pat t) {
    pats.push_back(t->i_version);
    if (t->i_version == 1) push_each(cat_decoder, cat_ts, inner);
  });
  ASSERT_TRUE(cat_decoder && pat_decoder);
  const sectab_callback own = pat_decoder.handle()->pf_callback;
  const sectab_callback cat_own = cat_decoder.handle()->pf_callback;
  Seen outer;
  push_each(pat_decoder, pat_ts, outer);
  EXPECT_EQ(pats, (std::vector<unsigned>{1, 2}));
  EXPECT_EQ(cats, 1);
  EXPECT_EQ(outer.sections, (std::vector<std::pair<unsigned, unsigned>>{{0x00, 0}, {0x00, 0}}));
  EXPECT_EQ(inner.sections, (std::vector<std::pair<unsigned, unsigned>>{{0x01, 0}}));
  EXPECT_EQ(pat_decoder.handle()->pf_callback, own);
  EXPECT_EQ(cat_decoder.handle()->pf_callback, cat_own);
}

} // namespace
