// Reassembly of PSI sections from transport stream packets (ISO/IEC 13818-1, 2.4.3 and 2.4.4.1).
#include "sectab.h"

#include <cstring>

#include "internal/diag.hpp"
#include "psi.h"

using namespace sectab::detail;

namespace {

constexpr int kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint8_t kStuffingTableId = 0x72;
constexpr int kHeaderBytes = 3;
// A long-form section carries 5 header bytes after section_length and the 4-byte CRC_32.
constexpr uint16_t kMinLongSectionLength = 9;
constexpr int kNoPosition = -1;

// Opens a new section on the decoder. Allocation failure leaves the decoder Idle; the caller then
// drops the rest of the packet, as nothing can be gathered without a buffer.
bool open_section(sectab_decoder_t& d) noexcept {
  d.p_current_section = sectab_NewPSISection(d.i_section_max_size);
  if (d.p_current_section == nullptr) return false;
  d.i_need = kHeaderBytes;
  d.b_complete_header = 0;
  return true;
}

// The PID appears in the continuity lines only, so it is read from the packet when one is written.
int packet_pid(const uint8_t* packet) noexcept {
  return ((packet[1] & 0x1F) << 8) | packet[2];
}

void drop_current(sectab_decoder_t& d) noexcept {
  sectab_DeletePSISections(d.p_current_section);
  d.p_current_section = nullptr;
}

// The section in hand has all its bytes: check it, fill its header fields and hand it over.
void complete_section(sectab_decoder_t& d) noexcept {
  sectab_psi_section_t* s = d.p_current_section;
  d.p_current_section = nullptr;
  const uint8_t* data = s->p_data;
  const int syntax_indicator = data[1] & 0x80;
  s->b_syntax_indicator = syntax_indicator;
  s->b_private_indicator = data[1] & 0x40;
  if (data[0] == kStuffingTableId) {
    sectab_DeletePSISections(s);
    return;
  }
  if (syntax_indicator) {
    // Below 9 bytes the long-form header and CRC_32 do not fit: the payload would end before it
    // starts. Such a section is refused here so that no table decoder ever sees it.
    if (s->i_length < kMinLongSectionLength) {
      report("PSI decoder", "PSI section too short\n");
      sectab_DeletePSISections(s);
      return;
    }
    s->p_payload_end -= 4;
  }
  if (!sectab_ValidPSISection(s)) {
    sectab_DeletePSISections(s);
    return;
  }
  s->i_table_id = data[0];
  if (syntax_indicator) {
    s->i_extension = static_cast<uint16_t>((data[3] << 8) | data[4]);
    s->i_version = static_cast<uint8_t>((data[5] & 0x3E) >> 1);
    s->b_current_next = data[5] & 0x01;
    s->i_number = data[6];
    s->i_last_number = data[7];
    s->p_payload_start = s->p_data + 8;
  } else {
    s->i_extension = 0;
    s->i_version = 0;
    s->b_current_next = 1;
    s->i_number = 0;
    s->i_last_number = 0;
    s->p_payload_start = s->p_data + 3;
  }
  d.pf_callback(&d, s);
}

} // namespace

extern "C" SECTAB_API void sectab_PushPacket(sectab_handle h_sectab, const uint8_t* p_data) noexcept {
  if (h_sectab == nullptr || p_data == nullptr) return;
  sectab_decoder_t& d = *h_sectab;
  if (p_data[0] != kSyncByte) {
    report("PSI decoder", "not a TS packet\n");
    return;
  }

  // Continuity.
  const uint8_t expected = static_cast<uint8_t>((d.i_continuity_counter + 1) & 0x0F);
  const uint8_t received = p_data[3] & 0x0F;
  d.i_continuity_counter = received;
  if (!d.b_discontinuity && expected == ((received + 1) & 0x0F)) {
    report("PSI decoder", "TS duplicate (received %d, expected %d) for PID %d\n", received, expected,
           packet_pid(p_data));
    return;
  }
  if (received != expected) {
    report("PSI decoder", "TS discontinuity (received %d, expected %d) for PID %d\n", received, expected,
           packet_pid(p_data));
    d.b_discontinuity = 1;
    if (d.p_current_section != nullptr) drop_current(d);
  }

  if (!(p_data[3] & 0x10)) return; // no payload
  int pos = (p_data[3] & 0x20) ? 5 + p_data[4] : 4;
  const bool unit_start = (p_data[1] & 0x40) != 0;
  // An adaptation field that fills the packet leaves no payload byte, not even a pointer_field:
  // such a packet carries nothing for the sections.
  if (pos >= kPacketSize) return;

  int new_pos = kNoPosition;
  if (unit_start) {
    new_pos = pos + 1 + p_data[pos];
    pos += 1;
  }

  if (d.p_current_section == nullptr) {
    if (new_pos == kNoPosition) return;
    if (!open_section(d)) return;
    pos = new_pos;
    new_pos = kNoPosition;
  }

  // A pointer_field may point past the packet: the section opened there receives no byte here.
  int available = kPacketSize - pos;
  while (available > 0) {
    // The pointer_field says where the next section starts, so the section under reassembly ends
    // before that position. One that needs more bytes lost some of its own (packets dropped without
    // a break in the counter, or bytes that were no section at all): taking the new section's
    // bytes would corrupt it and lose the new one too. It is dropped, and the new one opens there.
    if (new_pos != kNoPosition && new_pos <= kPacketSize && pos + d.i_need > new_pos) {
      report("PSI decoder", "section cut short by the next section\n");
      drop_current(d);
      if (!open_section(d)) return;
      pos = new_pos;
      new_pos = kNoPosition;
      available = kPacketSize - pos;
      continue;
    }
    sectab_psi_section_t* s = d.p_current_section;
    if (available < d.i_need) {
      std::memcpy(s->p_payload_end, p_data + pos, static_cast<size_t>(available));
      s->p_payload_end += available;
      d.i_need -= available;
      return;
    }
    std::memcpy(s->p_payload_end, p_data + pos, static_cast<size_t>(d.i_need));
    s->p_payload_end += d.i_need;
    pos += d.i_need;
    available -= d.i_need;

    if (!d.b_complete_header) {
      d.b_complete_header = 1;
      s->i_length = static_cast<uint16_t>(((s->p_data[1] & 0x0F) << 8) | s->p_data[2]);
      d.i_need = s->i_length;
      if (d.i_need <= d.i_section_max_size - kHeaderBytes) continue;
      report("PSI decoder", "PSI section too long\n");
      drop_current(d);
      if (new_pos == kNoPosition) return;
    } else {
      complete_section(d);
      if (new_pos == kNoPosition && available > 0 && p_data[pos] != 0xFF) new_pos = pos;
      if (new_pos == kNoPosition) return;
    }
    // A section starts at the pending position; one taken from the pointer_field wins over the
    // point where the completed section ended.
    if (!open_section(d)) return;
    pos = new_pos;
    new_pos = kNoPosition;
    available = kPacketSize - pos;
  }
}
