// The section body that the network information table and the bouquet association table share
// (ETSI EN 300 468, 5.2.1 and 5.2.2): a loop of descriptors of the whole table, then a loop of
// transport streams, each with its own descriptors. Decoding and generation are written here once;
// each table states its header values and its adding functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../descriptor.h"
#include "../psi.h"
#include "byte_reader.hpp"
#include "descriptor_loop.hpp"
#include "diag.hpp"
#include "entry_placement.hpp"
#include "heap.hpp"
#include "section_chain.hpp"

namespace sectab::detail {

// transport_stream_id, original_network_id and transport_descriptors_length.
constexpr size_t kTsEntrySize = 6;
constexpr size_t kLoopLengthSize = 2;
// Offsets in a 1024-byte section: the first descriptor follows the 8 header bytes and the first
// loop's length; the first transport stream of a section follows the second loop's length too.
constexpr size_t kFirstDescriptorOffset = SectionChain::kLongHeaderSize + kLoopLengthSize;
constexpr EntryLayout kTsLayout{kFirstDescriptorOffset + kLoopLengthSize, kTsEntrySize};

// A transport stream entry with no descriptors yet, linked to nothing; null when out of memory.
template <class Ts> Ts* new_ts_entry(uint16_t ts_id, uint16_t orig_network_id) noexcept {
  auto* ts = heap_new<Ts>();
  if (ts == nullptr) return nullptr;
  ts->i_ts_id = ts_id;
  ts->i_orig_network_id = orig_network_id;
  ts->p_first_descriptor = nullptr;
  ts->p_next = nullptr;
  return ts;
}

// The Add function of a transport stream entry: appended at the tail.
template <class Ts> Ts* add_ts_entry(Ts*& head, uint16_t ts_id, uint16_t orig_network_id) noexcept {
  return append_tail(head, new_ts_entry<Ts>(ts_id, orig_network_id));
}

// Appends what one section holds to the table's descriptors and transport streams. Every loop is
// cut at the payload end. The transport_stream_loop_length is read where the walk of the first loop
// stopped; when a descriptor overrunning that loop leads past the payload end, the section holds
// nothing more.
template <class Ts>
void decode_two_loop_section(const sectab_psi_section_t& section, DescriptorList& descriptors,
                             TailCursor<Ts>& streams) noexcept {
  ByteReader payload(section.p_payload_start, section.p_payload_end);
  const size_t descriptors_length = payload.u16() & 0x0FFF;
  if (!walk_entry_loop(payload, descriptors_length, LoopOverrun::kCut, descriptors)) return;
  const size_t ts_loop_length = payload.u16() & 0x0FFF;
  if (!payload.ok()) return;
  const size_t loop_end =
      payload.offset() + (ts_loop_length < payload.remaining() ? ts_loop_length : payload.remaining());
  while (payload.offset() + kTsEntrySize <= loop_end) {
    const uint16_t ts_id = payload.u16();
    const uint16_t orig_network_id = payload.u16();
    const size_t transport_descriptors_length = payload.u16() & 0x0FFF;
    // A transport stream that cannot be allocated is skipped with its descriptors. They are
    // bounded by the payload end, not by the loop's.
    Ts* ts = streams.append(new_ts_entry<Ts>(ts_id, orig_network_id));
    if (!walk_entry_descriptors(payload, transport_descriptors_length, LoopOverrun::kCut, ts)) break;
  }
}

// Decodes the chain from `section` into `table` (a NIT or a BAT): its descriptors and transport
// streams are appended after those it already holds, in wire order across the sections.
template <class Table> void decode_two_loop_sections(Table& table, const sectab_psi_section_t* section) noexcept {
  DescriptorList descriptors(table.p_first_descriptor);
  TailCursor streams(table.p_first_ts);
  for (; section != nullptr; section = section->p_next) decode_two_loop_section(*section, descriptors, streams);
}

// Generates the chain of a table whose header is `header`: its descriptors from `descriptors`, its
// transport streams from `first_ts` (a list of records with i_ts_id, i_orig_network_id,
// p_first_descriptor and p_next). A descriptor of the first loop that does not fit, with the
// transport_stream_loop_length after it, goes into a new section, the full one carrying no transport
// stream. Transport streams are placed as the entries of every split table; those whose descriptors
// no section can hold write `component`'s "unable to carry" line.
template <class Ts>
sectab_psi_section_t* generate_two_loop(const SectionHeader& header, const sectab_descriptor_t* descriptors,
                                        const Ts* first_ts, const char* component) noexcept {
  SectionChain chain(header);
  ByteWriter::Slot descriptors_length;
  ByteWriter::Slot ts_loop_length;
  size_t ts_loop_start = 0;
  auto open_section = [&]() -> bool {
    if (!chain.open()) return false;
    descriptors_length = chain.payload().slot16();
    return true;
  };
  auto open_ts_loop = [&] {
    descriptors_length.set12(chain.offset() - kFirstDescriptorOffset, 0xF);
    ts_loop_length = chain.payload().slot16();
    ts_loop_start = chain.offset();
  };
  auto close_ts_loop = [&] { ts_loop_length.set12(chain.offset() - ts_loop_start, 0xF); };

  if (!open_section()) return nullptr;
  for (const sectab_descriptor_t* d = descriptors; d != nullptr; d = d->p_next) {
    if (chain.offset() + descriptor_size(*d) + kLoopLengthSize > kTsLayout.payload_end) {
      open_ts_loop();
      close_ts_loop(); // no transport stream in this section
      if (!open_section()) return nullptr;
    }
    chain.payload().tagged(d->i_tag, {d->p_data, d->i_length});
  }
  open_ts_loop();
  auto move = [&]() -> bool {
    close_ts_loop();
    if (!open_section()) return false;
    open_ts_loop(); // with no descriptor of the first loop
    return true;
  };
  for (const Ts* ts = first_ts; ts != nullptr; ts = ts->p_next) {
    auto head = [ts](ByteWriter& w) {
      w.u16(ts->i_ts_id);
      w.u16(ts->i_orig_network_id);
    };
    const sectab_descriptor_t* left = nullptr;
    if (!write_entry(chain, kTsLayout, ts->p_first_descriptor, 0xF, head, move, left)) return nullptr;
    if (left != nullptr) report(component, "unable to carry all the TS descriptors\n");
  }
  close_ts_loop();
  return chain.release();
}

} // namespace sectab::detail
