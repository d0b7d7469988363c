// Placement of the entries of a split table (a PMT's streams, an SDT's services, a NIT's or BAT's
// transport streams): when an entry opens a new section, and how much of its descriptor loop a
// section carries.
#pragma once

#include <cstddef>

#include "../descriptor.h"
#include "descriptor_loop.hpp"
#include "section_chain.hpp"

namespace sectab::detail {

// The byte arithmetic of a table's sections, offsets counted from the table_id byte.
struct EntryLayout {
  size_t first_entry_offset; // where the first entry of an empty section starts
  size_t entry_size;         // the fixed bytes in front of an entry's descriptor loop
  size_t payload_end = SectionChain::kSectionSize - SectionChain::kCrcSize; // the CRC_32 follows
  size_t empty_room() const noexcept { return payload_end - first_entry_offset; }
};

// Whether the entry about to be written at `start`, with the descriptors from `first`, opens a new
// section. Its room is estimated descriptor by descriptor until it passes the payload end. An entry
// that does not fit where it is moves to a fresh section when an empty section holds what was
// counted, and always when not even its fixed bytes fit; an entry that no section can hold stays
// and carries what fits. An entry whose last descriptor alone passes the payload end moves too: a
// fresh section holds it whole, where staying would lose that descriptor.
inline bool opens_section(const EntryLayout& layout, size_t start, const sectab_descriptor_t* first) noexcept {
  if (start == layout.first_entry_offset) return false; // an empty section can do no better
  if (start + layout.entry_size > layout.payload_end) return true;
  size_t needed = layout.entry_size;
  for (const sectab_descriptor_t* d = first; d != nullptr && start + needed <= layout.payload_end; d = d->p_next)
    needed += descriptor_size(*d);
  return start + needed > layout.payload_end && needed <= layout.empty_room();
}

// Writes the descriptors from `first` into the current section while each ends before the payload
// end; returns the first one that does not fit, or null when all were written.
inline const sectab_descriptor_t* write_descriptors(SectionChain& chain, const EntryLayout& layout,
                                                    const sectab_descriptor_t* first) noexcept {
  for (const sectab_descriptor_t* d = first; d != nullptr; d = d->p_next) {
    if (chain.offset() + descriptor_size(*d) > layout.payload_end) return d;
    write_descriptor(chain.payload(), *d);
  }
  return nullptr;
}

} // namespace sectab::detail
