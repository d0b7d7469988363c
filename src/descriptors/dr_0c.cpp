// Multiplex buffer utilization descriptor, three-byte form (ISO/IEC 13818-1, 2.6.22 and 2.6.23).
#include "descriptors/dr_0c.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Maps a three-byte body to the record and back: a 16-bit word with the flag on top of the delay
// variation, then a byte with the strategy in its upper three bits.
struct MxBuffUtilizationCodec : FixedLengthBody<3> {
  using Record = sectab_mx_buff_utilization_dr_t;
  static constexpr uint8_t kTag = 0x0c;
  static constexpr uint8_t kReservedAfterStrategy = 0x1F;

  // The word 0x8005 gives flag 1 and variation 5, and a last byte of 0x5F gives strategy 2. The
  // variation is stored even when the flag is 0, so callers have to test b_mdv_valid themselves.
  static void fill(ByteReader& r, Record& rec) noexcept {
    const uint16_t variation = r.u16();
    rec.b_mdv_valid = (variation >> 15) & 1;
    rec.i_mx_delay_variation = variation & 0x7FFF;
    rec.i_mx_strategy = r.u8() >> 5;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u16(uint64_t{flag(rec.b_mdv_valid)} << 15 | field<15>(rec.i_mx_delay_variation));
    w.u8(field<3>(rec.i_mx_strategy) << 5 | kReservedAfterStrategy);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_mx_buff_utilization_dr_t*
sectab_DecodeMxBuffUtilizationDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<MxBuffUtilizationCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t*
sectab_GenMxBuffUtilizationDr(const sectab_mx_buff_utilization_dr_t* p_decoded, int b_duplicate) noexcept {
  return generate_descriptor<MxBuffUtilizationCodec>(p_decoded, b_duplicate);
}
