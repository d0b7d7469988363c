// Video stream descriptor (ISO/IEC 13818-1, 2.6.2 and 2.6.3).
#include "descriptors/dr_02.h"

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

// Bit 2 of the first body byte selects the form: set for one byte, clear for three. length_ok and
// fill test it on the way in, and write sets it when b_mpeg2 is zero, so the record holds its
// inverse.
constexpr uint8_t kMpeg1Only = 0x04;

struct VStreamCodec {
  using Record = sectab_vstream_dr_t;
  static constexpr uint8_t kTag = 0x02;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;

  // One byte for MPEG-1 only streams, three for the others; the form is told by byte 0.
  static bool length_ok(std::span<const uint8_t> body) noexcept {
    // Has to precede the next line, which reads body[0] to choose the expected length.
    if (body.empty()) return false;
    // A first byte of 0x04 requires a 1-byte body and 0x00 a 3-byte one; a 2-byte body fails
    // either way.
    return body.size() == ((body[0] & kMpeg1Only) ? 1U : 3U);
  }
  static void fill(ByteReader& r, Record& rec) noexcept {
    const uint8_t b0 = r.u8();
    rec.b_multiple_frame_rate = (b0 >> 7) & 1;
    rec.i_frame_rate_code = (b0 >> 3) & 0x0F;
    rec.b_mpeg2 = (b0 & kMpeg1Only) ? 0 : 1;
    rec.b_constrained_parameter = (b0 >> 1) & 1;
    rec.b_still_picture = b0 & 1;
    // A one-byte body has nothing left for the two reads below.
    if (!rec.b_mpeg2) return;
    rec.i_profile_level_indication = r.u8();
    const uint8_t b2 = r.u8();
    rec.i_chroma_format = b2 >> 6;
    rec.b_frame_rate_extension = (b2 >> 5) & 1;
  }
  // Must equal the number of bytes write emits for the same b_mpeg2.
  static size_t body_length(const Record& rec) noexcept { return rec.b_mpeg2 ? 3 : 1; }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    // Multiple frame rate set with frame rate code 4 and the other flags clear gives 0xA4, or 0xA0
    // when b_mpeg2 is set.
    w.u8(static_cast<uint8_t>(flag(rec.b_multiple_frame_rate) << 7 | field<4>(rec.i_frame_rate_code) << 3 |
                              (rec.b_mpeg2 ? 0U : unsigned{kMpeg1Only}) | flag(rec.b_constrained_parameter) << 1 |
                              flag(rec.b_still_picture)));
    if (!rec.b_mpeg2) return;
    w.u8(rec.i_profile_level_indication);
    // The low five bits, which fill ignores, go out as 1: chroma format 1 without the extension
    // gives 0x5F.
    w.u8(static_cast<uint8_t>(field<2>(rec.i_chroma_format) << 6 | flag(rec.b_frame_rate_extension) << 5 | 0x1FU));
  }
};

}  // namespace

extern "C" SECTAB_API sectab_vstream_dr_t* sectab_DecodeVStreamDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<VStreamCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenVStreamDr(const sectab_vstream_dr_t* p_decoded,
                                                              int b_duplicate) noexcept {
  return generate_descriptor<VStreamCodec>(p_decoded, b_duplicate);
}
