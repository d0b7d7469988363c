// Audio stream descriptor (ISO/IEC 13818-1, 2.6.4 and 2.6.5).
#include "descriptors/dr_03.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Maps a one-byte body to the record and back. fill and write share one layout: bit 7 free format,
// bit 6 ID, bits 5 and 4 layer. The low four bits are dropped on decoding, so a regenerated byte
// can differ from the one received: 0xE0 comes back as 0xEF.
struct AStreamCodec : FixedLengthBody<1> {
  using Record = sectab_astream_dr_t;
  static constexpr uint8_t kTag = 0x03;
  // variable_rate_audio_indicator and the reserved bits are not kept; all four are written as 1.
  static constexpr uint8_t kUnkeptBits = 0x0F;

  static void fill(ByteReader& r, Record& rec) noexcept {
    const uint8_t b0 = r.u8();
    rec.b_free_format = (b0 >> 7) & 1;
    rec.i_id = (b0 >> 6) & 1;
    rec.i_layer = (b0 >> 4) & 0x03;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    // Free format 1, ID 1 and layer 2 give 0x80 | 0x40 | 0x20 | 0x0F = 0xEF.
    w.u8(uint64_t{flag(rec.b_free_format)} << 7 | uint64_t{low_bit(rec.i_id)} << 6 | field<2>(rec.i_layer) << 4 |
         kUnkeptBits);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_astream_dr_t* sectab_DecodeAStreamDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<AStreamCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenAStreamDr(const sectab_astream_dr_t* p_decoded,
                                                               int b_duplicate) noexcept {
  return generate_descriptor<AStreamCodec>(p_decoded, b_duplicate);
}
