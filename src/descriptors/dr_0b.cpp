// System clock descriptor (ISO/IEC 13818-1, 2.6.20 and 2.6.21).
#include "descriptors/dr_0b.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Maps a two-byte body to the record and back. The reserved bits are dropped when reading and set
// to 1 when writing, so a body that arrived with them clear is not reproduced byte for byte.
struct SystemClockCodec : FixedLengthBody<2> {
  using Record = sectab_system_clock_dr_t;
  static constexpr uint8_t kTag = 0x0b;
  // The reserved bit between the indicator and the integer, and the five after the exponent.
  static constexpr uint8_t kReservedByte0 = 0x40;
  static constexpr uint8_t kReservedByte1 = 0x1F;

  // For the bytes 0xDE 0x5F the flag is 1, the integer is 0xDE & 0x3F = 30 and the exponent is
  // 0x5F >> 5 = 2.
  static void fill(ByteReader& r, Record& rec) noexcept {
    const uint8_t b0 = r.u8();
    rec.b_external_clock_ref = (b0 >> 7) & 1;
    rec.i_clock_accuracy_integer = b0 & 0x3F;
    rec.i_clock_accuracy_exponent = r.u8() >> 5;
  }
  // Flag 1, integer 30 and exponent 2 give 0x80 | 0x40 | 0x1E = 0xDE, then 0x40 | 0x1F = 0x5F.
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u8(uint64_t{flag(rec.b_external_clock_ref)} << 7 | kReservedByte0 | field<6>(rec.i_clock_accuracy_integer));
    w.u8(field<3>(rec.i_clock_accuracy_exponent) << 5 | kReservedByte1);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_system_clock_dr_t* sectab_DecodeSystemClockDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<SystemClockCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenSystemClockDr(const sectab_system_clock_dr_t* p_decoded,
                                                                   int b_duplicate) noexcept {
  return generate_descriptor<SystemClockCodec>(p_decoded, b_duplicate);
}
