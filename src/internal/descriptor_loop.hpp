// Walking and writing descriptor loops: the one place where tables meet the tag-length-value format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../descriptor.h"
#include "byte_reader.hpp"
#include "byte_writer.hpp"
#include "heap.hpp"

namespace sectab::detail {

// Walks the loop in `loop` (the reader's window is the loop, already limited to its section). A
// descriptor is handed to `add(tag, length, data)` only when it lies wholly inside the loop; the
// position moves by length + 2 in every case, so an overrunning descriptor ends the walk. The walk
// goes on while at least `min_entry` bytes remain (2 for a tag and a length).
// Returns how far the walk went from the loop's start, which exceeds the window when the last
// descriptor overran it.
template <class Add> size_t walk_descriptor_loop(ByteReader loop, size_t min_entry, Add&& add) noexcept {
  size_t walked = 0;
  while (loop.remaining() >= min_entry) {
    // Tag and length in one read: `min_entry` is 2 at least, so both are there.
    const uint16_t tag_and_length = loop.u16();
    const auto tag = static_cast<uint8_t>(tag_and_length >> 8);
    const auto length = static_cast<uint8_t>(tag_and_length);
    walked += 2U + length;
    if (length > loop.remaining()) break;
    add(tag, length, loop.position());
    loop.skip(length);
  }
  return walked;
}

// What an entry's descriptor loop does when its declared length runs past the payload.
enum class LoopOverrun {
  kCut,     // the loop ends at the payload end; the descriptors wholly inside are kept
  kAbandon, // the entry keeps no descriptor and the rest of the section is not read
};

// The descriptor loop of one entry (a stream, a service, an event...), `length` bytes declared at
// the reader's position. Every whole descriptor goes to `add(tag, length, data)`. The reader then
// moves to where the walk stopped, which is where the next entry starts (past a descriptor that
// overran the loop, the position it leads to). False when no entry can follow: the walk stopped
// past the payload end, or the loop was abandoned.
template <class Add> bool walk_entry_loop(ByteReader& payload, size_t length, LoopOverrun overrun, Add&& add) noexcept {
  if (overrun == LoopOverrun::kAbandon && length > payload.remaining()) return false;
  ByteReader loop = payload;
  const size_t walked = walk_descriptor_loop(loop.take_clamped(length), 2, add);
  return payload.skip(walked);
}

// Releases a list of entries that each own a descriptor list.
template <class Entry> void delete_entries(Entry*& head) noexcept {
  while (head != nullptr) {
    Entry* next = head->p_next;
    sectab_DeleteDescriptors(head->p_first_descriptor);
    std::free(head);
    head = next;
  }
}

// The Add function shape of every table: a copy of the bytes appended at the tail of `head`.
inline sectab_descriptor_t* add_descriptor(sectab_descriptor_t*& head, uint8_t tag, uint8_t length,
                                           const uint8_t* data) noexcept {
  return append_tail(head, sectab_NewDescriptor(tag, length, data));
}

// A descriptor list that a decoder fills: the `add` of a loop walk, which appends a copy of every
// descriptor handed over, in wire order, without walking the list again. A descriptor that cannot be
// allocated is left out and the walk goes on, as with the Add functions.
class DescriptorList {
public:
  explicit DescriptorList(sectab_descriptor_t*& head) noexcept : tail_(head) {}
  void operator()(uint8_t tag, uint8_t length, const uint8_t* data) noexcept {
    tail_.append(sectab_NewDescriptor(tag, length, data));
  }

private:
  TailCursor<sectab_descriptor_t> tail_;
};

// The descriptor loop of `entry` (a stream, a service, an event...) walked into its own list, as
// walk_entry_loop does. An entry that could not be allocated (null) keeps nothing, since its
// descriptors would have no owner, but the walk still runs so that the next entry is found where it
// would have been.
template <class Entry>
bool walk_entry_descriptors(ByteReader& payload, size_t length, LoopOverrun overrun, Entry* entry) noexcept {
  if (entry == nullptr) return walk_entry_loop(payload, length, overrun, [](uint8_t, uint8_t, const uint8_t*) {});
  DescriptorList list(entry->p_first_descriptor);
  return walk_entry_loop(payload, length, overrun, list);
}

// Bytes a descriptor takes in a loop.
inline size_t descriptor_size(const sectab_descriptor_t& d) noexcept {
  return 2U + d.i_length;
}

} // namespace sectab::detail
