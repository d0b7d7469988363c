// The descriptor codecs of ISO/IEC 13818-1 tags 0x02 to 0x0f as one list: the unit tests, the fuzz
// target and the benchmarks all expand it, so that a check common to every codec is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "descriptor.h"
#include "descriptors/dr_02.h"
#include "descriptors/dr_03.h"
#include "descriptors/dr_04.h"
#include "descriptors/dr_05.h"
#include "descriptors/dr_06.h"
#include "descriptors/dr_07.h"
#include "descriptors/dr_08.h"
#include "descriptors/dr_09.h"
#include "descriptors/dr_0a.h"
#include "descriptors/dr_0b.h"
#include "descriptors/dr_0c.h"
#include "descriptors/dr_0d.h"
#include "descriptors/dr_0e.h"
#include "descriptors/dr_0f.h"

namespace sectab_test {

// The lengths a decoder accepts, stated independently of the library.
struct LengthRule {
  enum Kind { kExactly, kAtLeast, kNonZeroMultipleOf, kVideoStream } kind;
  size_t n;

  constexpr bool accepts(std::span<const uint8_t> body) const {
    switch (kind) {
    case kExactly:
      return body.size() == n;
    case kAtLeast:
      return body.size() >= n;
    case kNonZeroMultipleOf:
      return !body.empty() && body.size() % n == 0;
    // One byte when MPEG_1_only_flag (bit 2 of byte 0) is set, three otherwise.
    case kVideoStream:
      return !body.empty() && body.size() == ((body[0] & 0x04) ? 1U : 3U);
    }
    return false;
  }
};
constexpr LengthRule exactly(size_t n) {
  return {LengthRule::kExactly, n};
}
constexpr LengthRule at_least(size_t n) {
  return {LengthRule::kAtLeast, n};
}
constexpr LengthRule non_zero_multiple_of(size_t n) {
  return {LengthRule::kNonZeroMultipleOf, n};
}
constexpr LengthRule video_stream_form() {
  return {LengthRule::kVideoStream, 0};
}

}  // namespace sectab_test

// Unwraps a parenthesised byte list: SECTAB_BYTES (1, 2, 3) gives 1, 2, 3.
#define SECTAB_BYTES(...) __VA_ARGS__

// X(tag, component, record type, decoder, generator, sample body, reserved bits, length rule)
//
// - component: the name in the decoder's diagnostic lines.
// - sample body: a valid body with every reserved bit set, so that generating its record gives the
//   same bytes back.
// - reserved bits: the bits that the generator writes as 1 whatever the record holds, byte by byte
//   from body byte 0 (missing bytes have none); the decoder ignores them.
#define SECTAB_MPEG2_CODECS(X)                                                                                         \
  X(0x02, "dr_02", sectab_vstream_dr_t, sectab_DecodeVStreamDr, sectab_GenVStreamDr, (0xDB, 0x48, 0xBF),               \
    (0x00, 0x00, 0x1F), video_stream_form())                                                                           \
  X(0x03, "dr_03", sectab_astream_dr_t, sectab_DecodeAStreamDr, sectab_GenAStreamDr, (0xDF), (0x0F), exactly(1))       \
  X(0x04, "dr_04", sectab_hierarchy_dr_t, sectab_DecodeHierarchyDr, sectab_GenHierarchyDr, (0xF3, 0xC5, 0xC2, 0xC9),   \
    (0xF0, 0xC0, 0xC0, 0xC0), exactly(4))                                                                              \
  X(0x05, "dr_05", sectab_registration_dr_t, sectab_DecodeRegistrationDr, sectab_GenRegistrationDr,                    \
    (0x48, 0x44, 0x4D, 0x56, 0xFF, 0x1B, 0x44, 0x3F), (), at_least(4))                                                 \
  X(0x06, "dr_06", sectab_ds_alignment_dr_t, sectab_DecodeDSAlignmentDr, sectab_GenDSAlignmentDr, (0x02), (),          \
    exactly(1))                                                                                                        \
  X(0x07, "dr_07", sectab_target_bg_grid_dr_t, sectab_DecodeTargetBgGridDr, sectab_GenTargetBgGridDr,                  \
    (0x1E, 0x00, 0x43, 0x83), (), exactly(4))                                                                          \
  X(0x08, "dr_08", sectab_vwindow_dr_t, sectab_DecodeVWindowDr, sectab_GenVWindowDr, (0x01, 0x90, 0x03, 0x27), (),     \
    exactly(4))                                                                                                        \
  X(0x09, "dr_09", sectab_ca_dr_t, sectab_DecodeCADr, sectab_GenCADr,                                                  \
    (0x01, 0x00, 0xE6, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x42), (0x00, 0x00, 0xE0), at_least(4))                           \
  X(0x0a, "dr_0a", sectab_iso639_dr_t, sectab_DecodeISO639Dr, sectab_GenISO639Dr,                                      \
    ('e', 'n', 'g', 0x01, 'f', 'r', 'a', 0x03), (), non_zero_multiple_of(4))                                           \
  X(0x0b, "dr_0b", sectab_system_clock_dr_t, sectab_DecodeSystemClockDr, sectab_GenSystemClockDr, (0xDE, 0xDF),        \
    (0x40, 0x1F), exactly(2))                                                                                          \
  X(0x0c, "dr_0c", sectab_mx_buff_utilization_dr_t, sectab_DecodeMxBuffUtilizationDr, sectab_GenMxBuffUtilizationDr,   \
    (0x81, 0x23, 0x5F), (0x00, 0x00, 0x1F), exactly(3))                                                                \
  X(0x0d, "dr_0d", sectab_copyright_dr_t, sectab_DecodeCopyrightDr, sectab_GenCopyrightDr,                             \
    (0x43, 0x4F, 0x50, 0x59, '1', '2', '3'), (), at_least(4))                                                          \
  X(0x0e, "dr_0e", sectab_max_bitrate_dr_t, sectab_DecodeMaxBitrateDr, sectab_GenMaxBitrateDr, (0xC0, 0x92, 0x7C),     \
    (0xC0, 0x00, 0x00), exactly(3))                                                                                    \
  X(0x0f, "dr_0f", sectab_private_data_dr_t, sectab_DecodePrivateDataDr, sectab_GenPrivateDataDr,                      \
    (0x50, 0x44, 0x49, 0x31), (), exactly(4))
