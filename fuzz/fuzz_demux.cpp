// Fuzz target: arbitrary packets into a demultiplexer whose new-subtable callback attaches an EIT
// decoder for every EIT table_id and an SDT decoder for every other pair. Every SDT delivered is
// regenerated, decoded again and compared; every table is released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "demux.h"
#include "fuzz_compare.hpp"
#include "fuzz_packets.hpp"
#include "tables/eit.h"
#include "tables/sdt.h"

namespace {

using sectab_fuzz::same_descriptors;

constexpr size_t kMaxGeneratedSection = 1024;
// What an empty generated section holds after its fixed bytes and before the CRC_32.
constexpr size_t kEmptySectionRoom = 1009;

// A service fits an empty generated section when its entry and descriptors stay within the room.
bool every_service_fits(const sectab_sdt_t& sdt) {
  for (const sectab_sdt_service_t* s = sdt.p_first_service; s != nullptr; s = s->p_next) {
    size_t size = 5;
    for (const sectab_descriptor_t* d = s->p_first_descriptor; d != nullptr; d = d->p_next) size += 2U + d->i_length;
    if (size > kEmptySectionRoom) return false;
  }
  return true;
}

void round_trip(const sectab_sdt_t& sdt) {
  sectab_psi_section_t* chain = sectab_GenSDTSections(&sdt);
  if (chain == nullptr) return; // more than 256 sections: refused
  for (sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) {
    if (s->i_table_id != 0x42 || s->i_extension != sdt.i_ts_id || s->i_version != (sdt.i_version & 0x1F)) std::abort();
    if (static_cast<size_t>(s->i_length) + 3 > kMaxGeneratedSection) std::abort();
    if (sectab_ValidPSISection(s) != 1) std::abort();
  }
  if (every_service_fits(sdt)) {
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

void on_sdt(void*, sectab_sdt_t* sdt) {
  round_trip(*sdt);
  sectab_EmptySDT(sdt);
  std::free(sdt);
}

void on_eit(void*, sectab_eit_t* eit) {
  for (const sectab_eit_event_t* e = eit->p_first_event; e != nullptr; e = e->p_next)
    if (e->i_start_time >> 40 != 0 || e->i_duration >> 24 != 0) std::abort();
  sectab_EmptyEIT(eit);
  std::free(eit);
}

struct Pairs {
  uint8_t first_table_id = 0;
  uint16_t first_extension = 0;
  bool any = false;
};

void on_new_subtable(void* data, sectab_handle h, uint8_t table_id, uint16_t extension) {
  auto* pairs = static_cast<Pairs*>(data);
  const int failed = table_id >= 0x4E && table_id <= 0x6F ? sectab_AttachEIT(h, table_id, extension, on_eit, nullptr)
                                                          : sectab_AttachSDT(h, table_id, extension, on_sdt, nullptr);
  if (failed) std::abort(); // a new pair with memory to spare is always attached
  if (!pairs->any) *pairs = Pairs{table_id, extension, true};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pairs pairs;
  sectab_handle h = sectab_AttachDemux(on_new_subtable, &pairs);
  if (h == nullptr) return 0;
  sectab_fuzz::for_each_packet(data, size, [h](const uint8_t* packet) { sectab_PushPacket(h, packet); });
  // The oldest subtable leaves on its own, the others with the demultiplexer, whatever they hold.
  auto* demux = static_cast<sectab_demux_t*>(h->p_private_decoder);
  if (pairs.any) {
    if (pairs.first_table_id >= 0x4E && pairs.first_table_id <= 0x6F)
      sectab_DetachEIT(demux, pairs.first_table_id, pairs.first_extension);
    else
      sectab_DetachSDT(demux, pairs.first_table_id, pairs.first_extension);
  }
  sectab_DetachDemux(h);
  return 0;
}
