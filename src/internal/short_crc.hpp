// The CRC_32 of the short-form sections that carry one of their own: the TOT (ETSI EN 300 468,
// 5.2.6) and the splice information section (SCTE 35, 9.2). The generic handling of the short form
// has no CRC_32, so these sections end at their payload end, the CRC_32 being its last 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "../psi.h"
#include "byte_writer.hpp"
#include "crc32.hpp"
#include "diag.hpp"

namespace sectab::detail {

constexpr size_t kShortCrcSize = 4;

inline size_t short_section_size(const sectab_psi_section_t& s) noexcept {
  return static_cast<size_t>(s.p_payload_end - s.p_data);
}

// Runs the register over the whole section, its CRC_32 included: 0 for an intact section.
inline bool short_crc_holds(const char* component, const sectab_psi_section_t& s) noexcept {
  const uint32_t reg = crc32(s.p_data, short_section_size(s));
  if (reg == 0) return true;
  report(component, "Bad CRC_32 (0x%08x) !!!\n", reg);
  return false;
}

// Writes the CRC_32 of everything before them into the last 4 bytes of a generated section, whose
// header is complete and whose payload end is its end; returns it.
inline uint32_t seal_short_crc(sectab_psi_section_t& s) noexcept {
  const size_t covered = short_section_size(s) - kShortCrcSize;
  const uint32_t crc = crc32(s.p_data, covered);
  ByteWriter(std::span<uint8_t>(s.p_data + covered, kShortCrcSize)).u32(crc);
  return crc;
}

} // namespace sectab::detail
