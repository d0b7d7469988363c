// Attach, detach and gather of the table decoders that sit on a demultiplexer, written once for
// every DVB table and the splice information section. A table's traits add to its collection
// traits the component name of its detach line and that line.
#pragma once

#include <cstdlib>

#include "../demux.h"
#include "demux_list.hpp"
#include "diag.hpp"
#include "gather.hpp"
#include "heap.hpp"

namespace sectab::detail {

template <class T>
concept SubtableTraits = CollectTraits<T> && requires {
  { T::kDetachComponent } -> std::convertible_to<const char*>; // "SDT Decoder"
  { T::kNoSuchDecoder } -> std::convertible_to<const char*>;   // its "No such ... decoder" line
};

// Releases what a subtable decoder holds and the record itself. Tables already delivered belong to
// the client.
template <SubtableTraits T> void release_subtable(typename T::Decoder* dec) noexcept {
  reset_collection<T>(*dec);
  std::free(dec);
}

template <SubtableTraits T>
void gather_subtable(sectab_decoder_t* psi_decoder, void* private_decoder, sectab_psi_section_t* section) noexcept {
  collect<T>(*psi_decoder, *static_cast<typename T::Decoder*>(private_decoder), section);
}

// 0 when attached, 1 when not. `init_private` sets the table's own fields of the new record.
template <SubtableTraits T, class Init>
int attach_subtable(sectab_decoder_t* psi_decoder, uint8_t table_id, uint16_t extension,
                    sectab_demux_subdec_cb_t gather, void (*detach)(sectab_demux_t*, uint8_t, uint16_t),
                    Init init_private) noexcept {
  // Only a demultiplexer's handle has a subtable list behind its private record.
  if (psi_decoder == nullptr || psi_decoder->pf_callback != sectab_Demux) return 1;
  auto* demux = static_cast<sectab_demux_t*>(psi_decoder->p_private_decoder);
  if (find_subdec(*demux, subtable_id(table_id, extension)) != nullptr) {
    report(T::kComponent, "Already a decoder for (table_id == 0x%02x,extension == 0x%02x)\n", table_id, extension);
    return 1;
  }
  HeapPtr<sectab_demux_subdec_t> entry(heap_new<sectab_demux_subdec_t>());
  if (!entry) return 1;
  auto* dec = heap_new<typename T::Decoder>();
  if (dec == nullptr) return 1;
  init_private(*dec);
  init_collection<T>(*dec);
  entry->i_id = subtable_id(table_id, extension);
  entry->pf_callback = gather;
  entry->p_cb_data = dec;
  entry->pf_detach = detach;
  entry->p_next = demux->p_first_subdec;
  demux->p_first_subdec = entry.release();
  return 0;
}

// `self` is the table's own Detach function: an entry that another table's decoder (or the
// client) registered for the pair is not this table's to release, its record being another type.
template <SubtableTraits T>
void detach_subtable(sectab_demux_t* demux, uint8_t table_id, uint16_t extension,
                     void (*self)(sectab_demux_t*, uint8_t, uint16_t)) noexcept {
  sectab_demux_subdec_t* entry = find_subdec(*demux, subtable_id(table_id, extension));
  if (entry == nullptr || entry->pf_detach != self) {
    report(T::kDetachComponent, T::kNoSuchDecoder, table_id, extension);
    return;
  }
  release_subtable<T>(static_cast<typename T::Decoder*>(entry->p_cb_data));
  unlink_subdec(*demux, entry);
  std::free(entry);
}

} // namespace sectab::detail
