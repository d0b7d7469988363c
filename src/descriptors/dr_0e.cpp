// Maximum bitrate descriptor (ISO/IEC 13818-1, 2.6.26 and 2.6.27).
#include "descriptors/dr_0e.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Maps a three-byte body to the record and back, with the value in the low 22 bits.
struct MaxBitrateCodec : FixedLengthBody<3> {
  using Record = sectab_max_bitrate_dr_t;
  static constexpr uint8_t kTag = 0x0e;
  // The two reserved bits above the 22-bit maximum_bitrate.
  static constexpr uint32_t kAboveBitrate = 0xC00000;

  // The mask removes the two reserved bits, which would otherwise inflate the value: 0xC07530
  // gives 0x7530 = 30000, that is 30000 * 50 = 1500000 bytes per second.
  static void fill(ByteReader& r, Record& rec) noexcept { rec.i_max_bitrate = r.u24() & 0x3FFFFF; }
  // Puts the reserved bits back as 1, so 30000 is sent as 0xC07530.
  static void write(ByteWriter& w, const Record& rec) noexcept { w.u24(kAboveBitrate | field<22>(rec.i_max_bitrate)); }
};

}  // namespace

extern "C" SECTAB_API sectab_max_bitrate_dr_t* sectab_DecodeMaxBitrateDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<MaxBitrateCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenMaxBitrateDr(const sectab_max_bitrate_dr_t* p_decoded,
                                                                  int b_duplicate) noexcept {
  return generate_descriptor<MaxBitrateCodec>(p_decoded, b_duplicate);
}
