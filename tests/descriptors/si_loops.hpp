// The descriptor loops of the DVB SI sections of a test stream (SDT, EIT, BAT, NIT, TOT), for the
// comparison with the reference decodes and for the descriptor benchmarks. The sections come from
// the stream through the library's packet reassembly alone (a decoder record set up by hand, as a
// table's Attach function would, with no table decoder behind it); the loops are found by a walk of
// the section bodies written here, so that these checks lean on no SI table decoder of the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "descriptor.h"
#include "stream_tables.hpp"
#include "sectab.h"

namespace sectab_test {

using SectionBytes = std::vector<uint8_t>;

// Every distinct complete section of `pid` in the stream at `path`, from table_id to CRC_32, in
// order of first arrival; false when the stream cannot be read.
inline bool stream_sections(const std::string& path, uint16_t pid, std::vector<SectionBytes>& out) {
  std::string ts;
  if (!read_file(path, ts)) return false;
  struct Collector {
    std::vector<SectionBytes>* out;
    std::set<SectionBytes> seen;
  } collector{&out, {}};
  sectab_decoder_t dec{};
  dec.pf_callback = [](sectab_decoder_t* d, sectab_psi_section_t* s) {
    auto* c = static_cast<Collector*>(d->p_private_decoder);
    SectionBytes bytes(s->p_data, s->p_data + 3 + s->i_length);
    if (c->seen.insert(bytes).second) c->out->push_back(bytes);
    d->b_discontinuity = 0;
    sectab_DeletePSISections(s);
  };
  dec.p_private_decoder = &collector;
  dec.i_section_max_size = 4096;
  dec.i_continuity_counter = 31;
  dec.b_discontinuity = 1;
  dec.p_current_section = nullptr;
  constexpr size_t kPacket = 188;
  const auto* bytes = reinterpret_cast<const uint8_t*>(ts.data());
  for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    const uint8_t* p = bytes + at;
    if (((p[1] & 0x1F) << 8 | p[2]) == pid) sectab_PushPacket(&dec, p);
  }
  sectab_DeletePSISections(dec.p_current_section);
  return true;
}

// One descriptor loop of a section: "top" (the first loop of a BAT or NIT, the loop of a TOT),
// "service", "event" or "transport_stream", with its descriptors as raw records that the codecs can
// decode (the loop owns them).
struct SiLoop {
  std::string kind;
  sectab_descriptor_t* first = nullptr;
  // A transport_stream entry's transport_stream_id in bits 31-16 and original_network_id in bits
  // 15-0; 0 for the other loops.
  uint32_t key = 0;

  SiLoop(std::string k, uint32_t entry_key = 0) : kind(std::move(k)), key(entry_key) {}
  SiLoop(SiLoop&& o) noexcept : kind(std::move(o.kind)), first(o.first), key(o.key) { o.first = nullptr; }
  SiLoop(const SiLoop&) = delete;
  SiLoop& operator=(const SiLoop&) = delete;
  SiLoop& operator=(SiLoop&&) = delete;
  ~SiLoop() { sectab_DeleteDescriptors(first); }
};

// The loops of one SDT, EIT, BAT, NIT or TOT section in wire order; none for another table_id.
// Every loop ends at its length field or at the CRC_32, whichever comes first, and a descriptor that
// runs past its loop ends the loop (the walk of the library's table decoders).
inline std::vector<SiLoop> si_loops(const SectionBytes& s) {
  std::vector<SiLoop> loops;
  if (s.size() < 12) return loops;  // shorter than any long-form header with its CRC_32
  const size_t end = std::min(s.size(), size_t{3} + ((s[1] & 0x0FU) << 8 | s[2])) - 4;  // the CRC_32
  auto length12 = [&](size_t at) -> size_t { return (s[at] & 0x0FU) << 8 | s[at + 1]; };
  auto add_loop = [&](const char* kind, size_t start, size_t length, uint32_t key = 0) {
    SiLoop& loop = loops.emplace_back(kind, key);
    const size_t stop = std::min(end, start + length);
    sectab_descriptor_t** tail = &loop.first;
    for (size_t at = start; at + 2 <= stop;) {
      const uint8_t n = s[at + 1];
      if (n + 2U <= stop - at) {
        *tail = sectab_NewDescriptor(s[at], n, s.data() + at + 2);
        if (*tail != nullptr) tail = &(*tail)->p_next;
      }
      at += n + 2U;
    }
  };
  const uint8_t table_id = s[0];
  if (table_id == 0x42 || table_id == 0x46) {  // SDT: 11 header bytes, 5 per service
    for (size_t at = 11; at + 5 <= end; at += 5 + length12(at + 3)) add_loop("service", at + 5, length12(at + 3));
  } else if (table_id >= 0x4E && table_id <= 0x6F) {  // EIT: 14 header bytes, 12 per event
    for (size_t at = 14; at + 12 <= end; at += 12 + length12(at + 10)) add_loop("event", at + 12, length12(at + 10));
  } else if ((table_id == 0x4A || table_id == 0x40 || table_id == 0x41) && end >= 10) {  // BAT, NIT
    add_loop("top", 10, length12(8));
    size_t at = 10 + length12(8) + 2;  // behind transport_stream_loop_length
    for (; at + 6 <= end; at += 6 + length12(at + 4)) {
      const uint32_t key = uint32_t{s[at]} << 24 | uint32_t{s[at + 1]} << 16 | uint32_t{s[at + 2]} << 8 | s[at + 3];
      add_loop("transport_stream", at + 6, length12(at + 4), key);
    }
  } else if (table_id == 0x73) {  // TOT: 3 header bytes, UTC_time, descriptors_loop_length
    add_loop("top", 10, length12(8));
  }
  return loops;
}

}  // namespace sectab_test
