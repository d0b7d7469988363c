// EIT sections written by the tool (ETSI EN 300 468, 5.2.4).
#include "eit_section.hpp"

#include <vector>

#include "sectab.hpp"

namespace sectab_tool {

namespace {

// The widths of the five fixed fields written by eit_section: 2 + 5 + 3 + 2 bytes.
constexpr size_t kEventHeaderSize = 12; // event_id to descriptors_loop_length

} // namespace

// Two bytes of tag and length precede each descriptor's data, so descriptors of 5 and 10 bytes
// give 12 + 7 + 12 = 31.
size_t eit_event_size(const sectab_eit_event_t& event) {
  size_t size = kEventHeaderSize;
  for (const sectab_descriptor_t& d : sectab::descriptors(event)) size += 2u + d.i_length;
  return size;
}

// Writes the events from `first` up to but not including `end_event`, which must be null or come
// later in the same list. `size` bounds the whole section, CRC_32 included, and must be at least
// 12. Returns null when the allocation fails or the events do not fit; otherwise the caller owns
// the section.
sectab_psi_section_t* eit_section(const sectab_eit_t& eit, const sectab_eit_event_t* first,
                                  const sectab_eit_event_t* end_event, uint8_t table_id, uint8_t number,
                                  uint8_t last_number, size_t size) {
  constexpr size_t kHeaderSize = 8;    // table_id to last_section_number
  const size_t payload_end = size - 4; // the CRC_32 follows
  sectab::Sections owned(sectab_NewPSISection(static_cast<int>(size)));
  sectab_psi_section_t* const s = owned.get();
  if (s == nullptr) return nullptr;
  uint8_t* w = s->p_data + kHeaderSize;
  const uint8_t* const end = s->p_data + payload_end;
  bool fits = true;
  // Writes the low `bytes` bytes, highest first: put(0x1234, 2) gives 0x12, 0x34. A field that
  // does not fit is left out whole and clears `fits`, which nothing sets again.
  const auto put = [&](uint64_t value, size_t bytes) {
    if (static_cast<size_t>(end - w) < bytes) {
      fits = false;
      return;
    }
    for (size_t k = bytes; k-- > 0;) *w++ = static_cast<uint8_t>(value >> (8 * k));
  };
  put(eit.i_ts_id, 2);
  put(eit.i_network_id, 2);
  put(eit.i_segment_last_section_number, 1);
  put(eit.i_last_table_id, 1);
  for (const sectab_eit_event_t* e = first; e != end_event; e = e->p_next) { // a part of the list
    const size_t loop_length = eit_event_size(*e) - kEventHeaderSize;
    put(e->i_event_id, 2);
    put(e->i_start_time, 5);
    put(e->i_duration, 3);
    // running_status (3 bits), free_CA_mode, descriptors_loop_length (12 bits)
    put(static_cast<uint64_t>(e->i_running_status & 0x7) << 13 | (e->b_free_ca ? 1u : 0u) << 12 | (loop_length & 0xFFF),
        2);
    for (const sectab_descriptor_t& d : sectab::descriptors(*e)) {
      if (!fits) break;
      put(d.i_tag, 1);
      put(d.i_length, 1);
      for (size_t k = 0; k < d.i_length; ++k) put(d.p_data[k], 1);
    }
  }
  if (!fits) return nullptr;
  s->i_table_id = table_id;
  s->b_syntax_indicator = 1;
  s->b_private_indicator = 1; // reserved_future_use
  s->i_extension = eit.i_service_id;
  s->i_version = eit.i_version;
  s->b_current_next = eit.b_current_next;
  s->i_number = number;
  s->i_last_number = last_number;
  s->p_payload_start = s->p_data + kHeaderSize;
  s->p_payload_end = w;
  // Without events w stands at 8 + 6 = 14, so the length is 15 and the section takes 3 + 15 = 18
  // bytes.
  s->i_length = static_cast<uint16_t>(w - s->p_data - 3 + 4); // after section_length, CRC_32 included
  sectab_BuildPSISection(s);
  return owned.release();
}

// Works in two passes: the first notes the event that opens each section, the second writes and
// links the sections. One failure gives null for the whole table.
sectab::Sections eit_sections(const sectab_eit_t& eit, uint8_t table_id) {
  // With no events the single null start still yields one section, without events.
  std::vector<const sectab_eit_event_t*> starts{eit.p_first_event};
  size_t used = 0, count = 0;
  bool one_per_section = true;
  for (const sectab_eit_event_t& e : sectab::events(eit)) {
    const size_t size = eit_event_size(e);
    one_per_section = one_per_section && size <= eit_event_room(kEitMaxSectionSize);
    ++count;
    // With room for 4000 bytes, events of 2000, 1500 and 1000 split before the third. The test on
    // `used` avoids an empty section ahead of an event that is too large by itself.
    if (used + size > eit_event_room(kEitMaxSectionSize) && used > 0) {
      starts.push_back(&e);
      used = 0;
    }
    used += size;
  }
  // A present/following table has two sections: the present event in section 0, the following one
  // in section 1, either left empty when its event is absent.
  if ((table_id == 0x4E || table_id == 0x4F) && count <= 2 && one_per_section)
    starts = {eit.p_first_event, eit.p_first_event != nullptr ? eit.p_first_event->p_next : nullptr};
  // Section numbers have 8 bits, 0 to 255.
  if (starts.size() > 256) return nullptr;
  // This sentinel ends the last section's range, hence the 2 subtracted for `last`.
  starts.push_back(nullptr);
  sectab::Sections head;
  sectab_psi_section_t* tail = nullptr;
  const auto last = static_cast<uint8_t>(starts.size() - 2);
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    sectab_psi_section_t* s =
        eit_section(eit, starts[k], starts[k + 1], table_id, static_cast<uint8_t>(k), last, kEitMaxSectionSize);
    if (s == nullptr) return nullptr; // the sections made so far go with `head`
    if (tail == nullptr)
      head.reset(s);
    else
      tail->p_next = s;
    tail = s;
  }
  return head;
}

} // namespace sectab_tool
