// EIT sections written by the tool (ETSI EN 300 468, 5.2.4): the library decodes EITs but has no
// generator for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psi.h"
#include "sectab.hpp"
#include "tables/eit.h"

namespace sectab_tool {

// The sizes of an EIT section: the 1024 bytes of most sections, and the 4096 that an EIT may take.
constexpr size_t kEitSectionSize = 1024;
constexpr size_t kEitMaxSectionSize = 4096;

// One EIT section of at most `size` bytes holding the events of the record from `first` up to `end`
// (null: to the last one), its header fields taken from the record and its numbering from the
// caller. The caller owns the section (sectab_DeletePSISections); null when memory runs out or the
// events do not fit.
sectab_psi_section_t* eit_section(const sectab_eit_t& eit, const sectab_eit_event_t* first,
                                  const sectab_eit_event_t* end, uint8_t table_id, uint8_t number, uint8_t last_number,
                                  size_t size);

// The same with every event of the record.
inline sectab_psi_section_t* eit_section(const sectab_eit_t& eit, uint8_t table_id, uint8_t number,
                                         uint8_t last_number) {
  return eit_section(eit, eit.p_first_event, nullptr, table_id, number, last_number, kEitSectionSize);
}

// The EIT in as many sections as its events need, numbered from 0, each holding whole events; the
// sections take the EIT's 4096 bytes, so that any event that a stream carries fits in one. Null
// when memory runs out, an event does not fit a section or the events need more than 256 sections.
sectab::Sections eit_sections(const sectab_eit_t& eit, uint8_t table_id);

// The bytes an event takes in a section: its 12-byte header and its descriptors.
size_t eit_event_size(const sectab_eit_event_t& event);

// The room for events in a section of `size` bytes: all but the header, the fixed fields after it
// and the CRC_32.
constexpr size_t eit_event_room(size_t size) {
  return size - 8 - 6 - 4;
}

} // namespace sectab_tool
