// Section records made from section bytes for the tests that call a table's Decode function
// directly. The record's buffer ends exactly at the payload end (the CRC_32 bytes are not copied), so
// the address sanitizer reports any read a decoder makes past p_payload_end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "psi.h"
#include "support/section_builder.hpp"

namespace sectab::test {

struct SectionRecordDeleter {
  void operator()(sectab_psi_section_t* s) const noexcept { sectab_DeletePSISections(s); }
};
using SectionRecords = std::unique_ptr<sectab_psi_section_t, SectionRecordDeleter>;

// The long-form sections (header, payload and CRC_32, as SectionBuilder makes them) as a chain of
// records in the given order, header fields decoded, each buffer cut at its payload end.
inline SectionRecords section_records(const std::vector<Bytes>& sections) {
  constexpr size_t kHeader = 8;
  constexpr size_t kCrc = 4;
  sectab_psi_section_t* head = nullptr;
  sectab_psi_section_t** link = &head;
  for (const Bytes& b : sections) {
    if (b.size() < kHeader + kCrc) std::abort();
    const size_t kept = b.size() - kCrc;
    auto* s = static_cast<sectab_psi_section_t*>(std::malloc(sizeof(sectab_psi_section_t)));
    auto* data = static_cast<uint8_t*>(std::malloc(kept));
    if (s == nullptr || data == nullptr) std::abort();
    std::memcpy(data, b.data(), kept);
    s->i_table_id = b[0];
    s->b_syntax_indicator = b[1] & 0x80;
    s->b_private_indicator = b[1] & 0x40;
    s->i_length = static_cast<uint16_t>(((b[1] & 0x0F) << 8) | b[2]);
    s->i_extension = static_cast<uint16_t>((b[3] << 8) | b[4]);
    s->i_version = static_cast<uint8_t>((b[5] >> 1) & 0x1F);
    s->b_current_next = b[5] & 0x01;
    s->i_number = b[6];
    s->i_last_number = b[7];
    s->p_data = data;
    s->p_payload_start = data + kHeader;
    s->p_payload_end = data + kept;
    s->i_crc = 0;
    s->p_next = nullptr;
    *link = s;
    link = &s->p_next;
  }
  return SectionRecords(head);
}

inline SectionRecords section_record(const Bytes& section) {
  return section_records({section});
}

// A short-form section (header and section_length bytes, as SectionBuilder::short_form makes them) as
// the reassembler delivers it: a short section has no CRC_32 of the generic handling, so its payload
// runs to the end of the section and the buffer holds exactly the section.
inline SectionRecords short_section_record(const Bytes& b) {
  constexpr size_t kHeader = 3;
  if (b.size() < kHeader) std::abort();
  auto* s = static_cast<sectab_psi_section_t*>(std::malloc(sizeof(sectab_psi_section_t)));
  auto* data = static_cast<uint8_t*>(std::malloc(b.size()));
  if (s == nullptr || data == nullptr) std::abort();
  std::memcpy(data, b.data(), b.size());
  s->i_table_id = b[0];
  s->b_syntax_indicator = b[1] & 0x80;
  s->b_private_indicator = b[1] & 0x40;
  s->i_length = static_cast<uint16_t>(((b[1] & 0x0F) << 8) | b[2]);
  s->i_extension = 0;
  s->i_version = 0;
  s->b_current_next = 1;
  s->i_number = 0;
  s->i_last_number = 0;
  s->p_data = data;
  s->p_payload_start = data + kHeader;
  s->p_payload_end = data + b.size();
  s->i_crc = 0;
  s->p_next = nullptr;
  return SectionRecords(s);
}

} // namespace sectab::test
