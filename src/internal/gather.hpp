// The section-collection engine shared by every table decoder that gathers sections into tables.
//
// A table's traits state only what differs between tables: its component name, the members of its
// private record, its table_id, its key filter, the shortest payload it can read, the header fields
// compared while collecting (with their lines), how a table record is opened from a section, its
// completion test and its decoder. The engine owns the validation order, the reset, the slots, the
// repetition rule, the default completion test and delivery.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../psi.h"
#include "../sectab.h"
#include "diag.hpp"
#include "handle.hpp"
#include "heap.hpp"

namespace sectab::detail {

// One header field compared while a table is being collected: a difference writes `line` and resets.
template <class Decoder, class Table> struct HeaderCheck {
  uint32_t (*section_value)(const sectab_psi_section_t&);
  uint32_t (*table_value)(const Decoder&, const Table&);
  const char* line;
};

// The comparisons every table makes, in the order the tables list them.
template <class Decoder, class Table>
inline constexpr HeaderCheck<Decoder, Table> kTsIdCheck = {
    [](const sectab_psi_section_t& s) -> uint32_t { return s.i_extension; },
    [](const Decoder&, const Table& t) -> uint32_t { return t.i_ts_id; },
    "'transport_stream_id' differs whereas no TS discontinuity has occured\n"};
template <class Decoder, class Table>
inline constexpr HeaderCheck<Decoder, Table> kVersionCheck = {
    [](const sectab_psi_section_t& s) -> uint32_t { return s.i_version; },
    [](const Decoder&, const Table& t) -> uint32_t { return t.i_version; },
    "'version_number' differs whereas no discontinuity has occured\n"};
template <class Decoder, class Table>
inline constexpr HeaderCheck<Decoder, Table> kLastSectionCheck = {
    [](const sectab_psi_section_t& s) -> uint32_t { return s.i_last_number; },
    [](const Decoder& d, const Table&) -> uint32_t { return d.i_last_section_number; },
    "'last_section_number' differs whereas no discontinuity has occured\n"};

template <class T>
concept CollectTraits = requires(typename T::Decoder& d, typename T::Table& t, const sectab_psi_section_t& s,
                                 sectab_psi_section_t* chain) {
  { T::kComponent } -> std::convertible_to<const char*>;
  T::kCurrent;  // the table held by value: header of the last delivered version
  T::kBuilding; // the table under collection
  T::kChecks;   // the header fields compared while collecting, in order
  { T::open(t, d, s) } -> std::same_as<void>;
  T::decode(&t, chain);
};

struct SectionDeleter {
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
using SectionPtr = std::unique_ptr<sectab_psi_section_t, SectionDeleter>;

// A private record that has collected nothing yet.
template <CollectTraits T> void init_collection(typename T::Decoder& dec) noexcept {
  dec.b_current_valid = 0;
  dec.*T::kBuilding = nullptr;
  for (auto& slot : dec.ap_sections) slot = nullptr;
}

// Sections are stored only while a table is under collection, at numbers up to the
// last_section_number it was opened with (a section announcing another one resets the collection
// before it is stored), and delivery empties the slots it chains: without a table under collection
// every slot is empty, and with one the slots past its last_section_number are.
template <CollectTraits T> void reset_collection(typename T::Decoder& dec) noexcept {
  dec.b_current_valid = 0;
  typename T::Table*& building = dec.*T::kBuilding;
  if (building == nullptr) return;
  for (unsigned n = 0; n <= dec.i_last_section_number; ++n) {
    sectab_DeletePSISections(dec.ap_sections[n]);
    dec.ap_sections[n] = nullptr;
  }
  std::free(building); // a table under collection never holds lists
  building = nullptr;
}

// Default completion test: every section number from 0 to last_section_number is present.
template <CollectTraits T> bool collection_complete(const typename T::Decoder& dec) noexcept {
  if constexpr (requires { T::complete(dec); }) {
    return T::complete(dec);
  } else {
    for (unsigned n = 0; n <= dec.i_last_section_number; ++n)
      if (dec.ap_sections[n] == nullptr) return false;
    return true;
  }
}

// The table_id a decoder takes, when it tests it: one value, or a set (the NIT's actual and other
// network).
template <class T> inline constexpr bool kTestsTableId = requires(uint8_t id) {
  T::kTableId;
}
|| requires(uint8_t id) {
  T::table_id_ok(id);
};
template <class T> bool table_id_accepted(uint8_t id) noexcept {
  if constexpr (requires { T::kTableId; })
    return id == T::kTableId;
  else
    return T::table_id_ok(id);
}

// Whether the payload holds the `needed` bytes that a decoder reads from every section; a section
// too short for them writes its line and is no section of its table.
inline bool payload_holds(const char* component, const sectab_psi_section_t& s, size_t needed) noexcept {
  const auto payload = static_cast<size_t>(s.p_payload_end - s.p_payload_start);
  if (payload >= needed) return true;
  report(component, "invalid section (payload of %zu bytes, %zu needed)\n", payload, needed);
  return false;
}

// Takes ownership of `section`. `handle` is the decoder record whose discontinuity flag orders a
// restart of the collection (the decoder's own handle, or the demultiplexer's, shared by all its
// subtables: the first subtable decoder that sees the flag clears it).
template <CollectTraits T>
void collect(sectab_decoder_t& handle, typename T::Decoder& dec, sectab_psi_section_t* section) noexcept {
  SectionPtr owned(section); // every early return releases the section with its buffer
  const sectab_psi_section_t& s = *section;

  if constexpr (kTestsTableId<T>) {
    if (!table_id_accepted<T>(s.i_table_id)) {
      report(T::kComponent, "invalid section (table_id == 0x%02x)\n", s.i_table_id);
      return;
    }
  }
  if (!s.b_syntax_indicator) {
    report(T::kComponent, "invalid section (section_syntax_indicator == 0)\n");
    return;
  }
  if constexpr (requires { T::accept(dec, s); }) {
    if (!T::accept(dec, s)) return; // another key: not this decoder's table, no line
  }
  // The fixed fields that open a table (and, for some tables, the completion test) are read from
  // every section: one too short to hold them is no section of this table.
  if constexpr (requires { T::kMinPayload; }) {
    if (!payload_holds(T::kComponent, s, T::kMinPayload)) return;
  }
  // A section numbered past its own last_section_number cannot belong to its table version; kept,
  // it would sit in a slot that a later version might count as present.
  if (s.i_number > s.i_last_number) {
    report(T::kComponent, "invalid section (section_number %d > last_section_number %d)\n", s.i_number,
           s.i_last_number);
    return;
  }

  typename T::Table*& building = dec.*T::kBuilding;
  bool reset = false;
  if (handle.b_discontinuity) {
    handle.b_discontinuity = 0;
    reset = true;
  } else if (building != nullptr) {
    for (const auto& check : T::kChecks) {
      if (check.section_value(s) != check.table_value(dec, *building)) {
        report(T::kComponent, "%s", check.line);
        reset = true;
        break;
      }
    }
  } else if (dec.b_current_valid) {
    // The delivered version repeats: nothing new to collect. A table may state its own rule (the
    // BAT's, which also signals a delivered version turning current).
    if constexpr (requires { T::repeats(dec, s); }) {
      if (T::repeats(dec, s)) return;
    } else {
      const typename T::Table& current = dec.*T::kCurrent;
      if (s.i_version == current.i_version && s.b_current_next == current.b_current_next) return;
    }
  }
  if (reset) reset_collection<T>(dec);

  if (building == nullptr) {
    building = heap_new<typename T::Table>();
    if (building == nullptr) return; // no record to collect into: the section is lost
    T::open(*building, dec, s);
    dec.i_last_section_number = s.i_last_number;
  }
  sectab_DeletePSISections(dec.ap_sections[s.i_number]);
  dec.ap_sections[s.i_number] = owned.release();

  if constexpr (requires { T::tested_on(dec, s); }) {
    if (!T::tested_on(dec, s)) return; // this section does not trigger the completion test
  }
  if (!collection_complete<T>(dec)) return;

  dec.*T::kCurrent = *building;
  dec.b_current_valid = 1;
  // The stored sections in ascending section_number; a completion rule that allows unused numbers
  // (the EIT's segments) leaves empty slots, which are passed over.
  sectab_psi_section_t* chain = nullptr;
  sectab_psi_section_t** link = &chain;
  for (unsigned n = 0; n <= dec.i_last_section_number; ++n) {
    if (dec.ap_sections[n] == nullptr) continue;
    *link = dec.ap_sections[n];
    link = &dec.ap_sections[n]->p_next;
  }
  *link = nullptr;
  T::decode(building, chain);
  sectab_DeletePSISections(chain);
  typename T::Table* table = building;
  building = nullptr;
  for (unsigned n = 0; n <= dec.i_last_section_number; ++n) dec.ap_sections[n] = nullptr;
  dec.pf_callback(dec.p_cb_data, table);
}

// The gather function of a decoder that is a handle of its own: its private record hangs on it.
template <CollectTraits T> void gather(sectab_decoder_t* handle, sectab_psi_section_t* section) noexcept {
  collect<T>(*handle, *static_cast<typename T::Decoder*>(handle->p_private_decoder), section);
}

// Attach and detach of the decoders that are handles of their own (PAT, PMT, CAT).
template <CollectTraits T, class Init> sectab_handle attach_table(sectab_callback gather, Init init_private) noexcept {
  HeapPtr<sectab_decoder_t> handle(heap_new<sectab_decoder_t>());
  if (!handle) return nullptr;
  auto* dec = heap_new<typename T::Decoder>();
  if (dec == nullptr) return nullptr;
  init_handle(*handle, gather, dec, kPsiSectionMaxSize);
  init_private(*dec);
  init_collection<T>(*dec);
  return handle.release();
}

template <CollectTraits T> void detach_table(sectab_handle h) noexcept {
  if (h == nullptr) return;
  auto* dec = static_cast<typename T::Decoder*>(h->p_private_decoder);
  if (dec != nullptr) {
    reset_collection<T>(*dec);
    std::free(dec);
  }
  sectab_DeletePSISections(h->p_current_section);
  std::free(h);
}

} // namespace sectab::detail
