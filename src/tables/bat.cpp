// Bouquet association table (ETSI EN 300 468, 5.2.2).
#include "tables/bat.h"

#include <cstdlib>

#include "internal/descriptor_loop.hpp"
#include "internal/heap.hpp"
#include "internal/subtable.hpp"
#include "internal/two_loop_table.hpp"

using namespace sectab::detail;

namespace {

// Used only when sections are generated; attaching and detaching pass on the table_id given by the
// caller.
constexpr uint8_t kBatTableId = 0x4A;

// Compile-time description of this table for the shared subtable templates: attach, detach and
// gather below are each one call with these traits, so behaviour particular to the BAT belongs
// here.
struct BatTraits {
  using Decoder = sectab_bat_decoder_t;
  using Table = sectab_bat_t;
  static constexpr const char* kComponent = "BAT decoder";
  // Differs from kComponent by its capital D, so merging the two would change the text.
  static constexpr const char* kDetachComponent = "BAT Decoder";
  // Takes two integers, table_id then extension. The width is a minimum: extension 0x5 prints as
  // 0x05, 0x1234 in full.
  static constexpr const char* kNoSuchDecoder = "No such BAT decoder (table_id == 0x%02x,extension == 0x%02x)\n";
  // Member pointers let shared code reach fields whose names differ from table to table.
  static constexpr auto kCurrent = &Decoder::current_bat;
  static constexpr auto kBuilding = &Decoder::p_building_bat;
  // The first entry pairs a getter on the incoming section with one on a table, plus the message
  // for a mismatch; the bouquet_id travels as the section's extension.
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      {[](const sectab_psi_section_t& s) -> uint32_t { return s.i_extension; },
       [](const Decoder&, const Table& t) -> uint32_t { return t.i_bouquet_id; },
       "'bouquet_id' differs whereas no TS discontinuity has occured\n"},
      kVersionCheck<Decoder, Table>,
      kLastSectionCheck<Decoder, Table>,
  };
  // Every section of the delivered version is a repeat, whatever its current_next_indicator. The
  // first one marked current after a delivery as not current tells the client that the version it
  // holds is now in force, with a table of the header alone; a record that cannot be allocated
  // skips that signal.
  static bool repeats(Decoder& d, const sectab_psi_section_t& s) noexcept {
    // With version 5 held as not current, a section of version 6 leaves here, while one of version
    // 5 marked current goes on to the activation.
    if (s.i_version != d.current_bat.i_version) return false;
    if (!d.current_bat.b_current_next && s.b_current_next) {
      // Set before the allocation, so the signal is tried once: later sections of this version
      // find the flag at 1 and skip the block, even if the allocation failed.
      d.current_bat.b_current_next = 1;
      // The client releases this record with free(), so its memory must suit free() and not come
      // from plain new.
      if (auto* activated = heap_new<Table>(); activated != nullptr) {
        // Fills every field of the record; the null lists let the client pass it to
        // sectab_EmptyBAT like a full table.
        sectab_InitBAT(activated, d.current_bat.i_bouquet_id, d.current_bat.i_version, 1);
        d.pf_callback(d.p_cb_data, activated);
      }
    }
    return true;
  }
  static void open(Table& t, const Decoder&, const sectab_psi_section_t& s) noexcept {
    sectab_InitBAT(&t, s.i_extension, s.i_version, s.b_current_next);
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodeBATSections(t, chain); }
};

} // namespace

extern "C" SECTAB_API int sectab_AttachBAT(sectab_decoder_t* p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                           sectab_bat_callback pf_callback, void* p_cb_data) noexcept {
  // The lambda captures the parameters by reference, so it is valid only during this call.
  return attach_subtable<BatTraits>(p_psi_decoder, i_table_id, i_extension, sectab_GatherBATSections, sectab_DetachBAT,
                                    [&](sectab_bat_decoder_t& d) {
                                      d.pf_callback = pf_callback;
                                      d.p_cb_data = p_cb_data;
                                    });
}

extern "C" SECTAB_API void sectab_DetachBAT(sectab_demux_t* p_demux, uint8_t i_table_id,
                                            uint16_t i_extension) noexcept {
  detach_subtable<BatTraits>(p_demux, i_table_id, i_extension, sectab_DetachBAT);
}

extern "C" SECTAB_API void sectab_GatherBATSections(sectab_decoder_t* p_psi_decoder, void* p_private_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather_subtable<BatTraits>(p_psi_decoder, p_private_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitBAT(sectab_bat_t* p_bat, uint16_t i_bouquet_id, uint8_t i_version,
                                          int b_current_next) noexcept {
  p_bat->i_bouquet_id = i_bouquet_id;
  p_bat->i_version = i_version;
  p_bat->b_current_next = b_current_next;
  p_bat->p_first_descriptor = nullptr;
  p_bat->p_first_ts = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyBAT(sectab_bat_t* p_bat) noexcept {
  if (p_bat == nullptr) return; // as free(NULL), nothing to release
  sectab_DeleteDescriptors(p_bat->p_first_descriptor);
  // Clearing the head leaves no pointer to freed descriptors, so the table can be filled again.
  p_bat->p_first_descriptor = nullptr;
  delete_entries(p_bat->p_first_ts);
}

extern "C" SECTAB_API sectab_descriptor_t*
sectab_BATBouquetAddDescriptor(sectab_bat_t* p_bat, uint8_t i_tag, uint8_t i_length, const uint8_t* p_data) noexcept {
  return add_descriptor(p_bat->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API sectab_bat_ts_t* sectab_BATAddTS(sectab_bat_t* p_bat, uint16_t i_ts_id,
                                                       uint16_t i_orig_network_id) noexcept {
  return add_ts_entry(p_bat->p_first_ts, i_ts_id, i_orig_network_id);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_BATTSAddDescriptor(sectab_bat_ts_t* p_ts, uint8_t i_tag,
                                                                     uint8_t i_length, const uint8_t* p_data) noexcept {
  // p_ts is dereferenced unchecked, so a null result of sectab_BATAddTS must be caught before
  // calling this.
  return add_descriptor(p_ts->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodeBATSections(sectab_bat_t* p_bat, sectab_psi_section_t* p_section) noexcept {
  // Lists must be initialised beforehand; decoding the same chain twice into one table doubles its
  // entries.
  decode_two_loop_sections(*p_bat, p_section);
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenBATSections(const sectab_bat_t* p_bat) noexcept {
  // The reserved_future_use bit after section_syntax_indicator is written as 1.
  return generate_two_loop({kBatTableId, true, true, p_bat->i_bouquet_id, p_bat->i_version, p_bat->b_current_next},
                           p_bat->p_first_descriptor, p_bat->p_first_ts, "BAT generator");
}
