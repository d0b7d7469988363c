// Network information table (ETSI EN 300 468, 5.2.1).
#include "tables/nit.h"

#include <cstdlib>

#include "internal/descriptor_loop.hpp"
#include "internal/heap.hpp"
#include "internal/subtable.hpp"
#include "internal/two_loop_table.hpp"

using namespace sectab::detail;

namespace {

// Adapts the network table to the shared subtable templates and gives it a C interface. NitTraits
// tells attach_subtable, detach_subtable and gather_subtable which decoder fields, header checks
// and hooks to use. On the decoding path a section enters through sectab_GatherNITSections, a
// table is opened with sectab_InitNIT, and the collected chain goes through
// sectab_DecodeNITSections into the table's two lists. Generation runs the other way, from those
// lists to a chain of sections. The table owns both lists, and sectab_EmptyNIT releases them.
constexpr uint8_t kNitActualTableId = 0x40;
constexpr uint8_t kNitOtherTableId = 0x41;

struct NitTraits {
  using Decoder = sectab_nit_decoder_t;
  using Table = sectab_nit_t;
  static constexpr const char* kComponent = "NIT decoder";
  static constexpr const char* kDetachComponent = "NIT Decoder";
  // The conversions take the table_id first and the extension second. %02x sets a minimum width,
  // so a 16-bit extension such as 0x1234 still prints in full.
  static constexpr const char* kNoSuchDecoder = "No such NIT decoder (table_id == 0x%02x,extension == 0x%02x)\n";
  // Pointers to members let the shared code reach fields whose names differ from table to table.
  static constexpr auto kCurrent = &Decoder::current_nit;
  static constexpr auto kBuilding = &Decoder::p_building_nit;
  // The network_id is fixed by accept() below: only the version and the numbering can change.
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      kVersionCheck<Decoder, Table>,
      kLastSectionCheck<Decoder, Table>,
  };
  // Both ids pass whichever of them the decoder was attached with, because the decoder record
  // keeps the network_id but no table_id.
  static bool table_id_ok(uint8_t table_id) noexcept {
    return table_id == kNitActualTableId || table_id == kNitOtherTableId;
  }
  // The decoder follows the network it was attached for. A demultiplexer routes only that
  // network's sections to it; a direct call may bring others, which are not this decoder's.
  static bool accept(const Decoder& d, const sectab_psi_section_t& s) noexcept {
    return s.i_extension == d.i_network_id;
  }
  static void open(Table& t, const Decoder& d, const sectab_psi_section_t& s) noexcept {
    // The network_id comes from the decoder, and accept() has matched it with the section's
    // extension.
    sectab_InitNIT(&t, d.i_network_id, s.i_version, s.b_current_next);
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodeNITSections(t, chain); }
};

} // namespace

extern "C" SECTAB_API int sectab_AttachNIT(sectab_decoder_t* p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                           sectab_nit_callback pf_callback, void* p_cb_data) noexcept {
  return attach_subtable<NitTraits>(p_psi_decoder, i_table_id, i_extension, sectab_GatherNITSections, sectab_DetachNIT,
                                    [&](sectab_nit_decoder_t& d) {
                                      // The extension is both half of the attach key and the value
                                      // accept() compares, so it has to be stored before sections
                                      // arrive.
                                      d.i_network_id = i_extension;
                                      d.pf_callback = pf_callback;
                                      d.p_cb_data = p_cb_data;
                                    });
}

extern "C" SECTAB_API void sectab_DetachNIT(sectab_demux_t* p_demux, uint8_t i_table_id,
                                            uint16_t i_extension) noexcept {
  detach_subtable<NitTraits>(p_demux, i_table_id, i_extension, sectab_DetachNIT);
}

extern "C" SECTAB_API void sectab_GatherNITSections(sectab_decoder_t* p_decoder, void* p_private_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather_subtable<NitTraits>(p_decoder, p_private_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitNIT(sectab_nit_t* p_nit, uint16_t i_network_id, uint8_t i_version,
                                          int b_current_next) noexcept {
  p_nit->i_network_id = i_network_id;
  p_nit->i_version = i_version;
  p_nit->b_current_next = b_current_next;
  // Both heads must be null before first use: the add functions append to them and sectab_EmptyNIT
  // releases whatever they point to.
  p_nit->p_first_descriptor = nullptr;
  p_nit->p_first_ts = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyNIT(sectab_nit_t* p_nit) noexcept {
  if (p_nit == nullptr) return; // as free(NULL), nothing to release
  sectab_DeleteDescriptors(p_nit->p_first_descriptor);
  // Clearing the head keeps a second call from releasing the same descriptors again and lets the
  // table be filled anew.
  p_nit->p_first_descriptor = nullptr;
  delete_entries(p_nit->p_first_ts);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_NITAddDescriptor(sectab_nit_t* p_nit, uint8_t i_tag, uint8_t i_length,
                                                                   const uint8_t* p_data) noexcept {
  return add_descriptor(p_nit->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API sectab_nit_ts_t* sectab_NITAddTS(sectab_nit_t* p_nit, uint16_t i_ts_id,
                                                       uint16_t i_orig_network_id) noexcept {
  return add_ts_entry(p_nit->p_first_ts, i_ts_id, i_orig_network_id);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_NITTSAddDescriptor(sectab_nit_ts_t* p_ts, uint8_t i_tag,
                                                                     uint8_t i_length, const uint8_t* p_data) noexcept {
  return add_descriptor(p_ts->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodeNITSections(sectab_nit_t* p_nit, sectab_psi_section_t* p_section) noexcept {
  // The table is dereferenced here whatever the chain holds, so p_nit must not be null even when
  // there are no sections.
  decode_two_loop_sections(*p_nit, p_section);
}

// The table is only read. Its network_id is written as the extension, the field accept() compares
// on the decoding side.
extern "C" SECTAB_API sectab_psi_section_t* sectab_GenNITSections(const sectab_nit_t* p_nit,
                                                                  uint8_t i_table_id) noexcept {
  // The reserved_future_use bit after section_syntax_indicator is written as 1.
  return generate_two_loop({i_table_id, true, true, p_nit->i_network_id, p_nit->i_version, p_nit->b_current_next},
                           p_nit->p_first_descriptor, p_nit->p_first_ts, "NIT generator");
}
