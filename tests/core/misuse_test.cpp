// What a client may do that looks like misuse: detach a TDT/TOT decoder from its own callback,
// attach several decoders from one new-subtable call, pass null to the release functions, put
// thousands of subtables on one demultiplexer, keep tables long after their decoder is gone. Under
// the sanitizers, each runs without an invalid access or a leak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "sectab.h"
#include "support/packet_builder.hpp"
#include "support/section_builder.hpp"
#include "support/stderr_capture.hpp"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace {

using sectab::test::Bytes;
using sectab::test::Packetizer;
using sectab::test::push_packets;
using sectab::test::SectionBuilder;
using sectab::test::StderrCapture;

Bytes tdt(uint8_t second) {
  return SectionBuilder::short_form(0x70).payload({0xEA, 0x60, 0x12, 0x00, second}).bytes();
}

// An EIT section of the service with no event.
Bytes eit(uint8_t table_id, uint16_t service, uint8_t number = 0, uint8_t last = 0) {
  return SectionBuilder::long_form(table_id)
      .private_indicator(true)
      .extension(service)
      .number(number)
      .last_number(last)
      .payload({0x00, 0x01, 0x00, 0x01, last, table_id})
      .bytes();
}

struct TimeClient {
  sectab_handle demux = nullptr;
  int tables = 0;
  int new_calls = 0;
  bool detach_in_callback = true;

  static void on_new(void* data, sectab_handle h, uint8_t table_id, uint16_t extension) {
    auto* c = static_cast<TimeClient*>(data);
    ++c->new_calls;
    if (table_id == 0x70) sectab_AttachTOT(h, table_id, extension, &TimeClient::on_tot, c);
  }
  static void on_tot(void* data, sectab_tot_t* tot) {
    auto* c = static_cast<TimeClient*>(data);
    ++c->tables;
    sectab_EmptyTOT(tot);
    std::free(tot);
    if (c->detach_in_callback) sectab_DetachTOT(static_cast<sectab_demux_t*>(c->demux->p_private_decoder), 0x70, 0);
  }
};

// The TDT callback detaches its own decoder: the next TDT finds no decoder and asks for one
// again, which is attached anew and delivers it.
TEST(Misuse, TdtCallbackDetachesItsOwnDecoder) {
  TimeClient c;
  c.demux = sectab_AttachDemux(&TimeClient::on_new, &c);
  ASSERT_NE(c.demux, nullptr);
  Packetizer pk(0x14);
  for (uint8_t s = 0; s < 3; ++s) push_packets(c.demux, pk.packetize(tdt(s)));
  EXPECT_EQ(c.tables, 3);
  EXPECT_EQ(c.new_calls, 3);
  sectab_DetachDemux(c.demux);
}

struct ManyClient {
  std::vector<uint16_t> delivered;
  int attach_failures = 0;
  uint16_t attach_count = 1; // services attached per new-subtable call, from its extension up

  static void on_new(void* data, sectab_handle h, uint8_t table_id, uint16_t extension) {
    auto* c = static_cast<ManyClient*>(data);
    if (table_id != 0x4E) return;
    for (uint16_t k = 0; k < c->attach_count; ++k)
      if (sectab_AttachEIT(h, table_id, static_cast<uint16_t>(extension + k), &ManyClient::on_eit, c) != 0)
        ++c->attach_failures;
  }
  static void on_eit(void* data, sectab_eit_t* eit) {
    static_cast<ManyClient*>(data)->delivered.push_back(eit->i_service_id);
    sectab_EmptyEIT(eit);
    std::free(eit);
  }
};

// One new-subtable call attaches the decoders of three services (its own and the next two): the
// sections of those two find their decoder in place and never call it again.
TEST(Misuse, NewSubtableCallbackAttachesSeveralDecoders) {
  ManyClient c;
  c.attach_count = 3;
  sectab_handle demux = sectab_AttachDemux(&ManyClient::on_new, &c);
  ASSERT_NE(demux, nullptr);
  Packetizer pk(0x12);
  for (uint16_t service : {100, 101, 102}) push_packets(demux, pk.packetize(eit(0x4E, service)));
  EXPECT_EQ(c.attach_failures, 0);
  EXPECT_EQ(c.delivered, (std::vector<uint16_t>{100, 101, 102}));
  // The fourth service's section asks again: its decoder and the next two are attached.
  push_packets(demux, pk.packetize(eit(0x4E, 103)));
  EXPECT_EQ(c.delivered.back(), 103);
  sectab_DetachDemux(demux);
}

// Five thousand subtables on one demultiplexer, each with its own decoder holding a table under
// collection (section 0 of 2), then one more section each completing them: every table is
// delivered, and the detach of the demultiplexer releases every decoder and every section held.
TEST(Misuse, ThousandsOfSubtablesOnOneDemultiplexer) {
  constexpr uint16_t kServices = 5000;
  ManyClient c;
  sectab_handle demux = sectab_AttachDemux(&ManyClient::on_new, &c);
  ASSERT_NE(demux, nullptr);
  Packetizer pk(0x12);
  for (uint16_t s = 0; s < kServices; ++s) push_packets(demux, pk.packetize(eit(0x4E, s, 0, 1)));
  EXPECT_TRUE(c.delivered.empty());
  for (uint16_t s = 0; s < kServices; s += 2) push_packets(demux, pk.packetize(eit(0x4E, s, 1, 1)));
  EXPECT_EQ(c.attach_failures, 0);
  ASSERT_EQ(c.delivered.size(), kServices / 2);
  for (size_t k = 0; k < c.delivered.size(); ++k) EXPECT_EQ(c.delivered[k], 2 * k);
  // Half of them still hold their section 0.
  sectab_DetachDemux(demux);
}

// Null to every release function is a call that does nothing, as free(NULL) is.
TEST(Misuse, NullToTheReleaseFunctions) {
  StderrCapture cap;
  sectab_DeletePSISections(nullptr);
  sectab_DeleteDescriptors(nullptr);
  sectab_EmptyPAT(nullptr);
  sectab_EmptyPMT(nullptr);
  sectab_EmptyCAT(nullptr);
  sectab_EmptySDT(nullptr);
  sectab_EmptyEIT(nullptr);
  sectab_EmptyNIT(nullptr);
  sectab_EmptyBAT(nullptr);
  sectab_EmptyTOT(nullptr);
  sectab_EmptySIS(nullptr);
  EXPECT_EQ(cap.text(), "");
}

// An emptied table holds empty lists, so that it can be filled and emptied again: every Empty
// function, called twice on a record it filled, then once more after a refill. A list head left
// pointing at what was released is read as a table, or freed twice, the next time.
TEST(Misuse, EmptiedTablesAreFilledAndEmptiedAgain) {
  const uint8_t name[] = {'n', 'a', 'm', 'e'};
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 1, 0, 1);
  sectab_pmt_t pmt;
  sectab_InitPMT(&pmt, 1, 0, 1, 0x100);
  sectab_cat_t cat;
  sectab_InitCAT(&cat, 0, 1);
  sectab_sdt_t sdt;
  sectab_InitSDT(&sdt, 1, 0, 1, 1);
  sectab_eit_t eit;
  sectab_InitEIT(&eit, 1, 0, 1, 1, 1, 0, 0x4E);
  sectab_nit_t nit;
  sectab_InitNIT(&nit, 1, 0, 1);
  sectab_bat_t bat;
  sectab_InitBAT(&bat, 1, 0, 1);
  sectab_tot_t tot;
  sectab_InitTOT(&tot, 0xE1A2120000);
  sectab_sis_t sis;
  sectab_InitSIS(&sis, 0);
  // Per table: what fills every list it has, its Empty function, and whether its lists are empty.
  struct Refill {
    const char* table;
    std::function<bool()> fill;
    std::function<void()> empty;
    std::function<bool()> lists_empty;
  };
  const Refill refills[] = {
      {"PAT", [&] { return sectab_PATAddProgram(&pat, 1, 0x100) != nullptr; }, [&] { sectab_EmptyPAT(&pat); },
       [&] { return pat.p_first_program == nullptr; }},
      {"PMT",
       [&] {
         sectab_pmt_es_t* es = sectab_PMTAddES(&pmt, 0x1B, 0x100);
         return sectab_PMTAddDescriptor(&pmt, 0x05, 4, name) && es && sectab_PMTESAddDescriptor(es, 0x0A, 4, name);
       },
       [&] { sectab_EmptyPMT(&pmt); }, [&] { return pmt.p_first_descriptor == nullptr && pmt.p_first_es == nullptr; }},
      {"CAT", [&] { return sectab_CATAddDescriptor(&cat, 0x09, 4, name) != nullptr; }, [&] { sectab_EmptyCAT(&cat); },
       [&] { return cat.p_first_descriptor == nullptr; }},
      {"SDT",
       [&] {
         sectab_sdt_service_t* service = sectab_SDTAddService(&sdt, 1, 0, 1, 4, 0);
         return service && sectab_SDTServiceAddDescriptor(service, 0x48, 4, name);
       },
       [&] { sectab_EmptySDT(&sdt); }, [&] { return sdt.p_first_service == nullptr; }},
      {"EIT",
       [&] {
         sectab_eit_event_t* event = sectab_EITAddEvent(&eit, 1, 0xE1A2120000, 0x010000, 4, 0);
         return event && sectab_EITEventAddDescriptor(event, 0x4D, 4, name);
       },
       [&] { sectab_EmptyEIT(&eit); }, [&] { return eit.p_first_event == nullptr; }},
      {"NIT",
       [&] {
         sectab_nit_ts_t* ts = sectab_NITAddTS(&nit, 1, 1);
         return sectab_NITAddDescriptor(&nit, 0x40, 4, name) && ts && sectab_NITTSAddDescriptor(ts, 0x41, 4, name);
       },
       [&] { sectab_EmptyNIT(&nit); }, [&] { return nit.p_first_descriptor == nullptr && nit.p_first_ts == nullptr; }},
      {"BAT",
       [&] {
         sectab_bat_ts_t* ts = sectab_BATAddTS(&bat, 1, 1);
         return sectab_BATBouquetAddDescriptor(&bat, 0x47, 4, name) && ts &&
                sectab_BATTSAddDescriptor(ts, 0x41, 4, name);
       },
       [&] { sectab_EmptyBAT(&bat); }, [&] { return bat.p_first_descriptor == nullptr && bat.p_first_ts == nullptr; }},
      {"TOT", [&] { return sectab_TOTAddDescriptor(&tot, 0x58, 4, name) != nullptr; }, [&] { sectab_EmptyTOT(&tot); },
       [&] { return tot.p_first_descriptor == nullptr; }},
      {"SIS", [&] { return sectab_SISAddDescriptor(&sis, 0x00, 4, name) != nullptr; }, [&] { sectab_EmptySIS(&sis); },
       [&] { return sis.p_first_descriptor == nullptr; }},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Refill& r : refills) {
      SCOPED_TRACE(r.table);
      ASSERT_TRUE(r.fill());
      r.empty();
      EXPECT_TRUE(r.lists_empty());
      r.empty();
    }
  }
}

struct KeptPat {
  std::vector<sectab_pat_t*> tables;
  static void on_pat(void* data, sectab_pat_t* pat) { static_cast<KeptPat*>(data)->tables.push_back(pat); }
};

// The tables a client keeps are its own: they stay whole after the decoder is detached and other
// decoders come and go, until the client releases them.
TEST(Misuse, TablesKeptLongAfterTheDecoderIsGone) {
  KeptPat kept;
  sectab_handle pat = sectab_AttachPAT(&KeptPat::on_pat, &kept);
  ASSERT_NE(pat, nullptr);
  Packetizer pk(0x00);
  for (uint8_t version = 0; version < 3; ++version)
    push_packets(pat, pk.packetize(SectionBuilder::long_form(0x00)
                                       .extension(7)
                                       .version(version)
                                       .payload({0x00, 0x01, 0xE1, 0x00, 0x00, 0x02, 0xE2, 0x00})
                                       .bytes()));
  sectab_DetachPAT(pat);
  // Another decoder's life in between: its allocations may not reuse what the tables hold.
  sectab_handle other = sectab_AttachPAT(&KeptPat::on_pat, &kept);
  push_packets(other, Packetizer(0x00).packetize(SectionBuilder::long_form(0x00).extension(9).bytes()));
  sectab_DetachPAT(other);
  ASSERT_EQ(kept.tables.size(), 4u);
  for (uint8_t version = 0; version < 3; ++version) {
    const sectab_pat_t* t = kept.tables[version];
    EXPECT_EQ(t->i_ts_id, 7);
    EXPECT_EQ(t->i_version, version);
    ASSERT_NE(t->p_first_program, nullptr);
    EXPECT_EQ(t->p_first_program->i_pid, 0x100);
    ASSERT_NE(t->p_first_program->p_next, nullptr);
    EXPECT_EQ(t->p_first_program->p_next->i_pid, 0x200);
  }
  EXPECT_EQ(kept.tables[3]->p_first_program, nullptr);
  for (sectab_pat_t* t : kept.tables) {
    sectab_EmptyPAT(t);
    std::free(t);
  }
}

} // namespace
