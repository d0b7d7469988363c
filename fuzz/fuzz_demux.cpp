// Fuzz target: arbitrary packets into a demultiplexer whose new-subtable callback attaches a decoder
// for every pair: NIT, BAT, TDT/TOT, splice information and EIT decoders for their table_ids, an
// SDT decoder for every other pair. Every SDT, NIT and BAT delivered is regenerated, decoded again
// and compared; every table is released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "demux.h"
#include "fuzz_compare.hpp"
#include "fuzz_packets.hpp"
#include "tables/bat.h"
#include "tables/eit.h"
#include "tables/nit.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace {

using sectab_fuzz::same_descriptors;

constexpr size_t kMaxGeneratedSection = 1024;

size_t loop_size(const sectab_descriptor_t* d) {
  size_t size = 0;
  for (; d != nullptr; d = d->p_next) size += 2U + d->i_length;
  return size;
}

// Every generated section is a valid section of the table, within its size.
void check_chain(const sectab_psi_section_t* chain, uint8_t table_id, uint16_t extension, uint8_t version) {
  for (const sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) {
    if (s->i_table_id != table_id || s->i_extension != extension || s->i_version != (version & 0x1F)) std::abort();
    if (static_cast<size_t>(s->i_length) + 3 > kMaxGeneratedSection) std::abort();
    if (sectab_ValidPSISection(const_cast<sectab_psi_section_t*>(s)) != 1) std::abort();
  }
}

// An entry fits an empty generated section when its fixed bytes and descriptors stay within the
// room of one (1009 bytes for a service, 1008 for a transport stream); a table whose entries all
// fit comes back whole.
template <class Entry> bool every_entry_fits(const Entry* e, size_t fixed, size_t room) {
  for (; e != nullptr; e = e->p_next)
    if (fixed + loop_size(e->p_first_descriptor) > room) return false;
  return true;
}

void round_trip(const sectab_sdt_t& sdt) {
  sectab_psi_section_t* chain = sectab_GenSDTSections(&sdt);
  if (chain == nullptr) return; // more than 256 sections: refused
  check_chain(chain, 0x42, sdt.i_ts_id, sdt.i_version);
  if (every_entry_fits(sdt.p_first_service, 5, 1009)) {
    sectab_sdt_t copy;
    sectab_InitSDT(&copy, sdt.i_ts_id, sdt.i_version, sdt.b_current_next, sdt.i_network_id);
    sectab_DecodeSDTSections(&copy, chain);
    const sectab_sdt_service_t* a = sdt.p_first_service;
    const sectab_sdt_service_t* b = copy.p_first_service;
    for (; a != nullptr && b != nullptr; a = a->p_next, b = b->p_next) {
      if (a->i_service_id != b->i_service_id || a->b_eit_schedule != b->b_eit_schedule ||
          a->b_eit_present != b->b_eit_present || a->i_running_status != b->i_running_status ||
          a->b_free_ca != b->b_free_ca || !same_descriptors(a->p_first_descriptor, b->p_first_descriptor))
        std::abort();
    }
    if (a != nullptr || b != nullptr) std::abort();
    sectab_EmptySDT(&copy);
  }
  sectab_DeletePSISections(chain);
}

// The NIT and the BAT share their layout: the table's descriptors, then transport streams.
template <class Table> void same_two_loops(const Table& a, const Table& b) {
  if (!same_descriptors(a.p_first_descriptor, b.p_first_descriptor)) std::abort();
  auto x = a.p_first_ts;
  auto y = b.p_first_ts;
  for (; x != nullptr && y != nullptr; x = x->p_next, y = y->p_next)
    if (x->i_ts_id != y->i_ts_id || x->i_orig_network_id != y->i_orig_network_id ||
        !same_descriptors(x->p_first_descriptor, y->p_first_descriptor))
      std::abort();
  if (x != nullptr || y != nullptr) std::abort();
}

void on_sdt(void*, sectab_sdt_t* sdt) {
  round_trip(*sdt);
  sectab_EmptySDT(sdt);
  std::free(sdt);
}

void on_nit(void* data, sectab_nit_t* nit) {
  const auto table_id = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(data));
  if (sectab_psi_section_t* chain = sectab_GenNITSections(nit, table_id); chain != nullptr) {
    check_chain(chain, table_id, nit->i_network_id, nit->i_version);
    if (every_entry_fits(nit->p_first_ts, 6, 1008)) {
      sectab_nit_t copy;
      sectab_InitNIT(&copy, nit->i_network_id, nit->i_version, nit->b_current_next);
      sectab_DecodeNITSections(&copy, chain);
      same_two_loops(*nit, copy);
      sectab_EmptyNIT(&copy);
    }
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyNIT(nit);
  std::free(nit);
}

void on_bat(void*, sectab_bat_t* bat) {
  if (sectab_psi_section_t* chain = sectab_GenBATSections(bat); chain != nullptr) {
    check_chain(chain, 0x4A, bat->i_bouquet_id, bat->i_version);
    if (every_entry_fits(bat->p_first_ts, 6, 1008)) {
      sectab_bat_t copy;
      sectab_InitBAT(&copy, bat->i_bouquet_id, bat->i_version, bat->b_current_next);
      sectab_DecodeBATSections(&copy, chain);
      same_two_loops(*bat, copy);
      sectab_EmptyBAT(&copy);
    }
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyBAT(bat);
  std::free(bat);
}

void on_eit(void*, sectab_eit_t* eit) {
  for (const sectab_eit_event_t* e = eit->p_first_event; e != nullptr; e = e->p_next)
    if (e->i_start_time >> 40 != 0 || e->i_duration >> 24 != 0) std::abort();
  sectab_EmptyEIT(eit);
  std::free(eit);
}

void on_tot(void*, sectab_tot_t* tot) {
  if (tot->i_utc_time >> 40 != 0) std::abort();
  sectab_EmptyTOT(tot);
  std::free(tot);
}

void on_sis(void*, sectab_sis_t* sis) {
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
