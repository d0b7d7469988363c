// PSI section records, header building and the CRC-32 check (ISO/IEC 13818-1, 2.4.4.10-11, Annex A).
#include "psi.h"

#include <cstdlib>

#include "internal/crc32.hpp"
#include "internal/diag.hpp"
#include "internal/heap.hpp"

using namespace sectab::detail;

// The exported table is the compile-time one, laid out as plain constant data.
extern "C" SECTAB_API const uint32_t sectab_crc32_table[256] = {
#define SECTAB_CRC_ROW(i)                                                                    \
  kCrc32Table[(i) + 0], kCrc32Table[(i) + 1], kCrc32Table[(i) + 2], kCrc32Table[(i) + 3],   \
      kCrc32Table[(i) + 4], kCrc32Table[(i) + 5], kCrc32Table[(i) + 6], kCrc32Table[(i) + 7]
#define SECTAB_CRC_ROWS4(i) SECTAB_CRC_ROW(i), SECTAB_CRC_ROW((i) + 8), SECTAB_CRC_ROW((i) + 16), SECTAB_CRC_ROW((i) + 24)
    SECTAB_CRC_ROWS4(0),   SECTAB_CRC_ROWS4(32),  SECTAB_CRC_ROWS4(64),  SECTAB_CRC_ROWS4(96),
    SECTAB_CRC_ROWS4(128), SECTAB_CRC_ROWS4(160), SECTAB_CRC_ROWS4(192), SECTAB_CRC_ROWS4(224),
#undef SECTAB_CRC_ROWS4
#undef SECTAB_CRC_ROW
};

// Until release() the HeapPtr owns the record, so a failed buffer allocation gives the record back
// too.
extern "C" SECTAB_API sectab_psi_section_t* sectab_NewPSISection(int i_max_size) noexcept {
  if (i_max_size < 0) return nullptr;
  HeapPtr<sectab_psi_section_t> section(heap_new<sectab_psi_section_t>());
  if (!section) return nullptr;
  // A zero-byte request still yields a distinct buffer, so p_data is never null on success.
  auto* data = static_cast<uint8_t*>(std::malloc(i_max_size > 0 ? static_cast<size_t>(i_max_size) : 1));
  if (data == nullptr) return nullptr;
  section->p_data = data;
  // p_payload_end doubles as the write cursor: sectab_PushPacket copies bytes there and advances
  // it, so an empty section starts at the buffer's first byte.
  section->p_payload_end = data;
  section->p_next = nullptr;
  return section.release();
}

extern "C" SECTAB_API void sectab_DeletePSISections(sectab_psi_section_t* p_section) noexcept {
  while (p_section != nullptr) {
    // The link is read first because the record holding it is freed below.
    sectab_psi_section_t* next = p_section->p_next;
    std::free(p_section->p_data);
    std::free(p_section);
    p_section = next;
  }
}

extern "C" SECTAB_API int sectab_ValidPSISection(sectab_psi_section_t* p_section) noexcept {
  if (p_section == nullptr) return 0;
  if (!p_section->b_syntax_indicator) return 1;
  // p_payload_end must already exclude the CRC_32, as complete_section arranges by moving it back
  // 4. With i_length 13 the section has 16 bytes, p_payload_end sits at offset 12, and size is 12
  // + 4 = 16.
  const auto size = static_cast<size_t>(p_section->p_payload_end - p_section->p_data) + 4;
  const uint32_t reg = crc32(p_section->p_data, size);
  // Running the CRC over the data and its own big-endian CRC leaves 0, so no stored value is
  // extracted; the number reported below is this remainder.
  if (reg == 0) return 1;
  report("misc PSI", "Bad CRC_32 (0x%08x) !!!\n", reg);
  return 0;
}

extern "C" SECTAB_API void sectab_BuildPSISection(sectab_psi_section_t* p_section) noexcept {
  if (p_section == nullptr) return;
  uint8_t* d = p_section->p_data;
  d[0] = p_section->i_table_id;
  // Flags are tested for truth, since the decoder stores them as 0x80 or 0x40. A long-form,
  // non-private section with i_length 0x123 gives 0xB1 here and 0x23 next; length bits above the
  // low 12 are dropped.
  d[1] = static_cast<uint8_t>((p_section->b_syntax_indicator ? 0x80 : 0) | (p_section->b_private_indicator ? 0x40 : 0) |
                              0x30 | ((p_section->i_length >> 8) & 0x0F));
  d[2] = static_cast<uint8_t>(p_section->i_length & 0xFF);
  if (!p_section->b_syntax_indicator) return;
  d[3] = static_cast<uint8_t>(p_section->i_extension >> 8);
  d[4] = static_cast<uint8_t>(p_section->i_extension & 0xFF);
  // Version 5 with b_current_next set gives 0xC0 | 0x0A | 1 = 0xCB.
  d[5] = static_cast<uint8_t>(0xC0 | ((p_section->i_version & 0x1F) << 1) | (p_section->b_current_next ? 1 : 0));
  d[6] = p_section->i_number;
  d[7] = p_section->i_last_number;
  // The CRC covers header and payload, so both must be in place by now, with 4 bytes of room left
  // after p_payload_end.
  const auto size = static_cast<size_t>(p_section->p_payload_end - d);
  p_section->i_crc = crc32(d, size);
  uint8_t* crc = p_section->p_payload_end;
  crc[0] = static_cast<uint8_t>(p_section->i_crc >> 24);
  crc[1] = static_cast<uint8_t>(p_section->i_crc >> 16);
  crc[2] = static_cast<uint8_t>(p_section->i_crc >> 8);
  crc[3] = static_cast<uint8_t>(p_section->i_crc);
}
