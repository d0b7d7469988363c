// Data stream alignment descriptor (ISO/IEC 13818-1, 2.6.10 and 2.6.11).
#include "descriptors/dr_06.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// The whole body is one byte holding the alignment type. Unlike a codec with reserved bits, this
// one masks nothing in fill and adds nothing in write, so both directions pass the value straight
// through.
struct DSAlignmentCodec : FixedLengthBody<1> {
  using Record = sectab_ds_alignment_dr_t;
  static constexpr uint8_t kTag = 0x06;

  // No range check: a value without a defined meaning is stored as received and left to the
  // client.
  static void fill(ByteReader& r, Record& rec) noexcept { rec.i_alignment_type = r.u8(); }
  static void write(ByteWriter& w, const Record& rec) noexcept { w.u8(rec.i_alignment_type); }
};

}  // namespace

extern "C" SECTAB_API sectab_ds_alignment_dr_t* sectab_DecodeDSAlignmentDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<DSAlignmentCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenDSAlignmentDr(const sectab_ds_alignment_dr_t* p_decoded,
                                                                   int b_duplicate) noexcept {
  return generate_descriptor<DSAlignmentCodec>(p_decoded, b_duplicate);
}
