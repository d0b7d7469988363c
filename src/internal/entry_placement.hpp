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

// Writes the descriptors from `first` into the current section while each ends before the payload
// end; returns the first one that does not fit, or null when all were written.
inline const sectab_descriptor_t* write_descriptors(SectionChain& chain, const EntryLayout& layout,
                                                    const sectab_descriptor_t* first) noexcept {
  // One bound per descriptor: the payload end, which the writer's own window never passes.
  ByteWriter& w = chain.payload();
  const size_t base = chain.offset() - w.offset();
  for (const sectab_descriptor_t* d = first; d != nullptr; d = d->p_next) {
    if (base + w.offset() + descriptor_size(*d) > layout.payload_end) return d;
    w.tagged(d->i_tag, {d->p_data, d->i_length});
  }
  return nullptr;
}

// Writes one entry where the chain stands: `head(w)` writes its fixed bytes in front of the 16-bit
// field whose low 12 bits give the length of its descriptors from `first`, and whose high 4 bits
// are `high4`. `move()` opens the next section when the entry does not belong where it is and
// leaves the chain at that section's first entry; false when it could not. Returns false when the
// move failed, true otherwise, with `left` the first descriptor not carried (null when all were).
//
// The placement: an entry that does not fit where it is moves to a fresh section when an empty
// section holds what was counted (its fixed bytes and its descriptors up to the first that passes
// the payload end), and always when not even its fixed bytes fit; an entry that no section can hold
// stays and carries what fits. An entry whose last descriptor alone passes the payload end moves
// too: a fresh section holds it whole, where staying would lose that descriptor. An empty section
// can do no better, so an entry at its start never moves.
//
// The entry is written once in the usual case: its descriptors are counted while they are copied,
// and only an entry that has to move is taken back and written again in the next section.
template <class Head, class Move>
bool write_entry(SectionChain& chain, const EntryLayout& layout, const sectab_descriptor_t* first, uint8_t high4,
                 Head&& head, Move&& move, const sectab_descriptor_t*& left) noexcept {
  size_t start = chain.offset();
  if (start != layout.first_entry_offset && start + layout.entry_size > layout.payload_end) {
    if (!move()) return false;
    start = chain.offset();
  }
  for (;;) {
    ByteWriter& w = chain.payload();
    head(w);
    const ByteWriter::Slot descriptors_length = w.slot16();
    left = write_descriptors(chain, layout, first);
    // What was counted: the bytes written, and the descriptor that passed the payload end.
    if (left != nullptr && start != layout.first_entry_offset &&
        chain.offset() - start + descriptor_size(*left) <= layout.empty_room()) {
      chain.rewind(start);
      if (!move()) return false;
      start = chain.offset();
      continue;
    }
    descriptors_length.set12(chain.offset() - start - layout.entry_size, high4);
    return true;
  }
}

} // namespace sectab::detail
