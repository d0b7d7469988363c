// Fuzz target: arbitrary packets into a demultiplexer whose new-subtable callback attaches a decoder
// for every pair: NIT, BAT, TDT/TOT, splice information and EIT decoders for their table_ids, an
// SDT decoder for every other pair. Every SDT, NIT and BAT delivered is regenerated, decoded again
// and compared; every descriptor of every table delivered is decoded with the codec of its tag;
// every table is released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "demux.h"
#include "fuzz_compare.hpp"
#include "fuzz_packets.hpp"
#include "fuzz_tables.hpp"
#include "tables/bat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace {

using sectab_fuzz::check_generated;
using sectab_fuzz::decode_table_descriptors;
using sectab_fuzz::every_entry_fits;
using sectab_fuzz::fresh;
using sectab_fuzz::same_services;
using sectab_fuzz::same_two_loops;

// Every SDT, NIT and BAT received is generated again; the copy is compared when every entry fits
// an empty section (5 fixed bytes and 1009 of room for a service, 6 and 1008 for a transport
// stream).
void on_sdt(void*, sectab_sdt_t* sdt) {
  check_generated(
      *sdt, sectab_GenSDTSections(sdt), 0x42, sdt->i_ts_id, every_entry_fits(sdt->p_first_service, 5, 1009),
      fresh<sectab_sdt_t>(sectab_InitSDT, sdt->i_ts_id, sdt->i_version, sdt->b_current_next, sdt->i_network_id),
      sectab_DecodeSDTSections, sectab_EmptySDT, same_services);
  decode_table_descriptors(*sdt);
  sectab_EmptySDT(sdt);
  std::free(sdt);
}

void on_nit(void* data, sectab_nit_t* nit) {
  const auto table_id = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(data));
  check_generated(*nit, sectab_GenNITSections(nit, table_id), table_id, nit->i_network_id,
                  every_entry_fits(nit->p_first_ts, 6, 1008),
                  fresh<sectab_nit_t>(sectab_InitNIT, nit->i_network_id, nit->i_version, nit->b_current_next),
                  sectab_DecodeNITSections, sectab_EmptyNIT, same_two_loops<sectab_nit_t>);
  decode_table_descriptors(*nit);
  sectab_EmptyNIT(nit);
  std::free(nit);
}

void on_bat(void*, sectab_bat_t* bat) {
  check_generated(*bat, sectab_GenBATSections(bat), 0x4A, bat->i_bouquet_id, every_entry_fits(bat->p_first_ts, 6, 1008),
                  fresh<sectab_bat_t>(sectab_InitBAT, bat->i_bouquet_id, bat->i_version, bat->b_current_next),
                  sectab_DecodeBATSections, sectab_EmptyBAT, same_two_loops<sectab_bat_t>);
  decode_table_descriptors(*bat);
  sectab_EmptyBAT(bat);
  std::free(bat);
}

void on_eit(void*, sectab_eit_t* eit) {
  for (const sectab_eit_event_t* e = eit->p_first_event; e != nullptr; e = e->p_next)
    if (e->i_start_time >> 40 != 0 || e->i_duration >> 24 != 0) std::abort();
  decode_table_descriptors(*eit);
  sectab_EmptyEIT(eit);
  std::free(eit);
}

void on_tot(void*, sectab_tot_t* tot) {
  if (tot->i_utc_time >> 40 != 0) std::abort();
  decode_table_descriptors(*tot);
  sectab_EmptyTOT(tot);
  std::free(tot);
}

void on_sis(void*, sectab_sis_t* sis) {
  decode_table_descriptors(*sis);
  sectab_EmptySIS(sis);
  std::free(sis);
}

using Detach = void (*)(sectab_demux_t*, uint8_t, uint16_t);

// The oldest subtable, detached on its own before the demultiplexer.
struct Oldest {
  Detach detach = nullptr;
  uint8_t table_id = 0;
  uint16_t extension = 0;
};

void on_new_subtable(void* data, sectab_handle h, uint8_t table_id, uint16_t extension) {
  int failed = 0;
  Detach detach = nullptr;
  if (table_id == 0x40 || table_id == 0x41) {
    failed = sectab_AttachNIT(h, table_id, extension, on_nit, reinterpret_cast<void*>(uintptr_t{table_id}));
    detach = sectab_DetachNIT;
  } else if (table_id == 0x4A) {
    failed = sectab_AttachBAT(h, table_id, extension, on_bat, nullptr);
    detach = sectab_DetachBAT;
  } else if (table_id == 0x70 || table_id == 0x73) {
    failed = sectab_AttachTOT(h, table_id, extension, on_tot, nullptr);
    detach = sectab_DetachTOT;
  } else if (table_id == 0xFC) {
    failed = sectab_AttachSIS(h, table_id, extension, on_sis, nullptr);
    detach = sectab_DetachSIS;
  } else if (table_id >= 0x4E && table_id <= 0x6F) {
    failed = sectab_AttachEIT(h, table_id, extension, on_eit, nullptr);
    detach = sectab_DetachEIT;
  } else {
    failed = sectab_AttachSDT(h, table_id, extension, on_sdt, nullptr);
    detach = sectab_DetachSDT;
  }
  // A new pair with memory to spare is always attached, but for the TDT/TOT and splice information
  // decoders, which register (table_id, 0) whatever the extension: a long-form section of their
  // table_id with another extension finds them there already.
  const bool keyed_by_table_id = detach == sectab_DetachTOT || detach == sectab_DetachSIS;
  if (failed && !keyed_by_table_id) std::abort();
  if (failed) return;
  auto* oldest = static_cast<Oldest*>(data);
  if (oldest->detach == nullptr) *oldest = Oldest{detach, table_id, extension};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Oldest oldest;
  sectab_handle h = sectab_AttachDemux(on_new_subtable, &oldest);
  if (h == nullptr) return 0;
  sectab_fuzz::for_each_packet(data, size, [h](const uint8_t* packet) { sectab_PushPacket(h, packet); });
  // The oldest subtable leaves on its own, the others with the demultiplexer, whatever they hold.
  if (oldest.detach != nullptr)
    oldest.detach(static_cast<sectab_demux_t*>(h->p_private_decoder), oldest.table_id, oldest.extension);
  sectab_DetachDemux(h);
  return 0;
}
