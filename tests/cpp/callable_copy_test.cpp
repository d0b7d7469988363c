// Decoders take their callable as it is given: a named callable is copied (several decoders can be
// attached with the same one), a temporary is moved.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sectab.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Attaches four decoders from three named lambdas and follows the copies through a shared_ptr that
// every lambda captures, so its use count tells how many callables are alive. Tables are then
// generated, packetized and pushed through each decoder, and the shared vector records which
// callback ran and in what order.
TEST(Callables, ANamedCallableIsCopiedIntoEachDecoder) {
  sectab::Packetizer pk;
  auto alive = std::make_shared<int>(0);
  std::vector<uint16_t> seen;
  const auto on_pmt = [&seen, alive](sectab::Pmt t) { seen.push_back(t->i_program_number); };
  const auto on_pat = [&seen, alive](sectab_pat_t& t) { seen.push_back(t.i_ts_id); };
  const auto on_cat = [&seen, alive](sectab::Cat t) { seen.push_back(t->i_version); };
  {
    auto pmt1 = sectab::attach_pmt(1, on_pmt);
    auto pmt2 = sectab::attach_pmt(2, on_pmt);
    auto pat = sectab::attach_pat(on_pat);
    auto cat = sectab::attach_cat(on_cat);
    ASSERT_TRUE(pmt1 && pmt2 && pat && cat);
    // 1 for the local pointer, 3 for the lambdas and 4 for the decoders, 8 in all; on_pmt counts
    // twice because it was attached twice.
    EXPECT_EQ(alive.use_count(), 1 + 3 + 4) << "the named callables and a copy in each decoder";
    // Program 2 goes first, the reverse of the attach order, and both PMT decoders get each
    // stream, so one entry per program shows that each decoder reports just its own.
    for (uint16_t program : {2, 1}) {
      sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
      sectab_InitPMT(pmt.get(), program, 0, 1, 0x100);
      sectab::Sections chain(sectab_GenPMTSections(pmt.get()));
      Bytes ts;
      pk.put_chain(0x30, chain.get(), ts);
      pmt1.push(ts);
      pmt2.push(ts);
    }
    sectab::Pat pat_table = sectab::make_table<sectab_pat_t>();
    sectab_InitPAT(pat_table.get(), 0x77, 0, 1);
    sectab::Sections pat_chain(sectab_GenPATSections(pat_table.get(), 0));
    Bytes pat_ts;
    pk.put_chain(0, pat_chain.get(), pat_ts);
    pat.push(pat_ts);
    sectab::Cat cat_table = sectab::make_table<sectab_cat_t>();
    sectab_InitCAT(cat_table.get(), 9, 1);
    sectab::Sections cat_chain(sectab_GenCATSections(cat_table.get()));
    Bytes cat_ts;
    pk.put_chain(1, cat_chain.get(), cat_ts);
    cat.push(cat_ts);
  }
  EXPECT_EQ(seen, (std::vector<uint16_t>{2, 1, 0x77, 9}));
  // The inner scope has destroyed the decoders, so 8 falls to 4; a copy outliving its decoder
  // would keep the count higher.
  EXPECT_EQ(alive.use_count(), 1 + 3) << "the copies go with their decoders";
}

} // namespace
