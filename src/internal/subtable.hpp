// Attach, detach and gather of the table decoders that sit on a demultiplexer, written once for
// every DVB table and the splice information section. A table's traits add to its collection
// traits the component name of its detach line and that line. The single-section tables (TDT/TOT,
// splice information section) have no collection: their traits state the header tests, the
// shortest payload they read and how a record is made from one section.
#pragma once

#include <cstdlib>

#include "../demux.h"
#include "demux_list.hpp"
#include "diag.hpp"
#include "gather.hpp"
#include "heap.hpp"

namespace sectab::detail {

template <class T>
concept SubtableNames = requires {
  { T::kComponent } -> std::convertible_to<const char*>;       // "SDT decoder"
  { T::kDetachComponent } -> std::convertible_to<const char*>; // "SDT Decoder"
  { T::kNoSuchDecoder } -> std::convertible_to<const char*>;   // its "No such ... decoder" line
};

template <class T>
concept SubtableTraits = CollectTraits<T> && SubtableNames<T>;

// A table of one section per record: every section that passes the tests becomes a record of its
// own, handed over at once, and nothing is kept from one section to the next. Optional: the
// private_indicator test (`kPrivateIndicatorZero`), `kEveryHeaderTest` (all header tests are made
// and each failure writes its line, instead of stopping at the first), and `accept(s)`, the table's
// own test of a section that passed the common ones.
template <class T>
concept SingleSectionTraits = SubtableNames<T> && kTestsTableId<T> &&
    requires(typename T::Decoder& d, typename T::Table& t, const sectab_psi_section_t& s, sectab_psi_section_t* sec) {
  { T::min_payload(s) } -> std::same_as<size_t>; // the bytes every section must hold
  T::open(t, s);                                 // the record initialised from the section
  T::decode(&t, sec);                            // the table's exported Decode function
  d.pf_callback(d.p_cb_data, &t);
};

template <class T>
concept AnySubtableTraits = SubtableTraits<T> || SingleSectionTraits<T>;

// The tests of the section header of a single-section table, with their lines.
template <SingleSectionTraits T> bool header_accepted(const sectab_psi_section_t& s) noexcept {
  constexpr bool kEvery = requires {
    requires T::kEveryHeaderTest;
  };
  bool accepted = true;
  if (!table_id_accepted<T>(s.i_table_id)) {
    report(T::kComponent, "invalid section (table_id == 0x%02x)\n", s.i_table_id);
    if (!kEvery) return false;
    accepted = false;
  }
  if (s.b_syntax_indicator) {
    report(T::kComponent, "invalid section (section_syntax_indicator != 0)\n");
    if (!kEvery) return false;
    accepted = false;
  }
  if constexpr (requires { requires T::kPrivateIndicatorZero; }) {
    if (s.b_private_indicator) {
      report(T::kComponent, "invalid private section (private_syntax_indicator != 0)\n");
      accepted = false;
    }
  }
  return accepted;
}

// Takes ownership of `section`: tests it, decodes it into a new record, releases it and hands the
// record to the client. A break in the stream has nothing to restart, so the discontinuity flag is
// only cleared. A record that cannot be allocated loses the section, without a line.
template <SingleSectionTraits T>
void deliver_section(sectab_decoder_t& handle, typename T::Decoder& dec, sectab_psi_section_t* section) noexcept {
  SectionPtr owned(section);
  const sectab_psi_section_t& s = *section;
  if (!header_accepted<T>(s)) return;
  if (!payload_holds(T::kComponent, s, T::min_payload(s))) return;
  if constexpr (requires { T::accept(s); }) {
    if (!T::accept(s)) return;
  }
  handle.b_discontinuity = 0;
  HeapPtr<typename T::Table> table(heap_new<typename T::Table>());
  if (!table) return;
  T::open(*table, s);
  T::decode(table.get(), section);
  owned.reset();
  // Neither the section nor the decoder's record is touched once the callback runs, so the callback
  // may detach this decoder.
  dec.pf_callback(dec.p_cb_data, table.release());
}

// Releases what a subtable decoder holds and the record itself. Tables already delivered belong to
// the client.
template <AnySubtableTraits T> void release_subtable(typename T::Decoder* dec) noexcept {
  if constexpr (SubtableTraits<T>) reset_collection<T>(*dec);
  std::free(dec);
}

template <AnySubtableTraits T>
void gather_subtable(sectab_decoder_t* psi_decoder, void* private_decoder, sectab_psi_section_t* section) noexcept {
  auto& dec = *static_cast<typename T::Decoder*>(private_decoder);
  if constexpr (SubtableTraits<T>)
    collect<T>(*psi_decoder, dec, section);
  else
    deliver_section<T>(*psi_decoder, dec, section);
}

// 0 when attached, 1 when not. `init_private` sets the table's own fields of the new record.
template <AnySubtableTraits T, class Init>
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
  if constexpr (SubtableTraits<T>) init_collection<T>(*dec);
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
template <AnySubtableTraits T>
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
