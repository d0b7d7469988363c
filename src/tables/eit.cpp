// Event information table (ETSI EN 300 468, 5.2.4), with the segmented section numbering of the
// schedule tables (ETSI TS 101 211, 4.1.4).
#include "tables/eit.h"

#include <cstdlib>

#include "internal/byte_reader.hpp"
#include "internal/descriptor_loop.hpp"
#include "internal/heap.hpp"
#include "internal/subtable.hpp"

using namespace sectab::detail;

namespace {

// transport_stream_id, original_network_id, segment_last_section_number and last_table_id.
constexpr size_t kFixedPayload = 6;
constexpr size_t kSegmentLastOffset = 4;
constexpr size_t kEventEntrySize = 12;
// Section numbers per segment of a schedule table.
constexpr unsigned kSegmentSize = 8;

uint8_t segment_last_of(const sectab_psi_section_t& s) noexcept {
  return s.p_payload_start[kSegmentLastOffset]; // every stored section holds the fixed payload
}

struct EitTraits {
  using Decoder = sectab_eit_decoder_t;
  using Table = sectab_eit_t;
  static constexpr const char* kComponent = "EIT decoder";
  static constexpr const char* kDetachComponent = "EIT Decoder";
  static constexpr const char* kNoSuchDecoder = "No such EIT decoder (table_id == 0x%02x,extension == 0x%02x)\n";
  // The completion test reads segment_last_section_number from every stored section.
  static constexpr size_t kMinPayload = kFixedPayload;
  static constexpr auto kCurrent = &Decoder::current_eit;
  static constexpr auto kBuilding = &Decoder::p_building_eit;
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      {[](const sectab_psi_section_t& s) -> uint32_t { return s.i_extension; },
       [](const Decoder&, const Table& t) -> uint32_t { return t.i_service_id; },
       "'service_id' differs whereas no TS discontinuity has occurred\n"},
      {[](const sectab_psi_section_t& s) -> uint32_t { return s.i_version; },
       [](const Decoder&, const Table& t) -> uint32_t { return t.i_version; },
       "'version_number' differs whereas no discontinuity has occurred\n"},
      kLastSectionCheck<Decoder, Table>,
  };
  static void open(Table& t, Decoder& d, const sectab_psi_section_t& s) noexcept {
    ByteReader payload(s.p_payload_start, s.p_payload_end);
    const uint16_t ts_id = payload.u16();
    const uint16_t network_id = payload.u16();
    const uint8_t segment_last = payload.u8();
    const uint8_t last_table_id = payload.u8();
    sectab_InitEIT(&t, s.i_extension, s.i_version, s.b_current_next, ts_id, network_id, segment_last, last_table_id);
    d.i_first_received_section_number = s.i_number;
  }
  // A collection started at section 0 is tested when the last section arrives; one started
  // elsewhere when the carousel comes back to the section before the first one received, or to
  // that one itself.
  static bool tested_on(const Decoder& d, const sectab_psi_section_t& s) noexcept {
    const unsigned first = d.i_first_received_section_number;
    if (first == 0) return s.i_number == d.i_last_section_number;
    return s.i_number == first || s.i_number == first - 1;
  }
  // Every section number from 0 to last_section_number is present, except the unused numbers
  // that follow the end of a segment (a section whose number is its segment_last_section_number)
  // up to the start of the next. Schedule segments are 8 section numbers each and every segment is
  // sent with at least one section (ETSI TS 101 211, 4.1.4), so a segment whose first number is
  // missing has not arrived yet: passing over it would deliver the table without its events and
  // then drop them as repeats of the delivered version.
  static bool complete(const Decoder& d) noexcept {
    const unsigned last = d.i_last_section_number;
    for (unsigned i = 0;; ++i) {
      if (d.ap_sections[i] == nullptr) return false;
      if (i == last) return true;
      if (i == segment_last_of(*d.ap_sections[i]))
        while ((i + 1) % kSegmentSize != 0 && i + 1 < last && d.ap_sections[i + 1] == nullptr) ++i;
    }
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodeEITSections(t, chain); }
};

sectab_eit_event_t* new_event(uint16_t event_id, uint64_t start_time, uint32_t duration, uint8_t running_status,
                              int free_ca) noexcept {
  auto* event = heap_new<sectab_eit_event_t>();
  if (event == nullptr) return nullptr;
  event->i_event_id = event_id;
  event->i_start_time = start_time;
  event->i_duration = duration;
  event->i_running_status = running_status;
  event->b_free_ca = free_ca;
  event->p_first_descriptor = nullptr;
  event->p_next = nullptr;
  return event;
}

} // namespace

extern "C" SECTAB_API int sectab_AttachEIT(sectab_decoder_t* p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                           sectab_eit_callback pf_callback, void* p_cb_data) noexcept {
  return attach_subtable<EitTraits>(p_psi_decoder, i_table_id, i_extension, sectab_GatherEITSections, sectab_DetachEIT,
                                    [&](sectab_eit_decoder_t& d) {
                                      d.pf_callback = pf_callback;
                                      d.p_cb_data = p_cb_data;
                                    });
}

extern "C" SECTAB_API void sectab_DetachEIT(sectab_demux_t* p_demux, uint8_t i_table_id,
                                            uint16_t i_extension) noexcept {
  detach_subtable<EitTraits>(p_demux, i_table_id, i_extension, sectab_DetachEIT);
}

extern "C" SECTAB_API void sectab_GatherEITSections(sectab_decoder_t* p_psi_decoder, void* p_private_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather_subtable<EitTraits>(p_psi_decoder, p_private_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitEIT(sectab_eit_t* p_eit, uint16_t i_service_id, uint8_t i_version,
                                          int b_current_next, uint16_t i_ts_id, uint16_t i_network_id,
                                          uint8_t i_segment_last_section_number, uint8_t i_last_table_id) noexcept {
  p_eit->i_service_id = i_service_id;
  p_eit->i_version = i_version;
  p_eit->b_current_next = b_current_next;
  p_eit->i_ts_id = i_ts_id;
  p_eit->i_network_id = i_network_id;
  p_eit->i_segment_last_section_number = i_segment_last_section_number;
  p_eit->i_last_table_id = i_last_table_id;
  p_eit->p_first_event = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyEIT(sectab_eit_t* p_eit) noexcept {
  if (p_eit == nullptr) return; // as free(NULL), nothing to release
  delete_entries(p_eit->p_first_event);
}

extern "C" SECTAB_API sectab_eit_event_t* sectab_EITAddEvent(sectab_eit_t* p_eit, uint16_t i_event_id,
                                                             uint64_t i_start_time, uint32_t i_duration,
                                                             uint8_t i_running_status, int b_free_ca) noexcept {
  return append_tail(p_eit->p_first_event,
                     new_event(i_event_id, i_start_time, i_duration, i_running_status, b_free_ca));
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_EITEventAddDescriptor(sectab_eit_event_t* p_event, uint8_t i_tag,
                                                                        uint8_t i_length,
                                                                        const uint8_t* p_data) noexcept {
  return add_descriptor(p_event->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodeEITSections(sectab_eit_t* p_eit, sectab_psi_section_t* p_section) noexcept {
  TailCursor<sectab_eit_event_t> events(p_eit->p_first_event);
  for (; p_section != nullptr; p_section = p_section->p_next) {
    ByteReader payload(p_section->p_payload_start, p_section->p_payload_end);
    payload.skip(kFixedPayload);
    while (payload.remaining() >= kEventEntrySize) {
      const uint16_t event_id = payload.u16();
      const uint64_t start_time = payload.u40();
      const uint32_t duration = payload.u24();
      const uint16_t status_and_length = payload.u16();
      const auto running_status = static_cast<uint8_t>(status_and_length >> 13);
      const int free_ca = (status_and_length >> 12) & 1;
      const size_t descriptors_loop_length = status_and_length & 0x0FFF;
      // An event that cannot be allocated is skipped with its descriptors.
      sectab_eit_event_t* event = events.append(new_event(event_id, start_time, duration, running_status, free_ca));
      // A loop declared past the payload end is cut there: the descriptors that lie wholly inside
      // the section are kept, and no event follows.
      if (!walk_entry_descriptors(payload, descriptors_loop_length, LoopOverrun::kCut, event)) break;
    }
  }
}
