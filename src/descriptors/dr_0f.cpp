// Private data indicator descriptor (ISO/IEC 13818-1, 2.6.28 and 2.6.29).
#include "descriptors/dr_0f.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Maps a four-byte body to the record and back. The value fills all 32 bits, so there is nothing
// to mask and no reserved bit to set.
struct PrivateDataCodec : FixedLengthBody<4> {
  using Record = sectab_private_data_dr_t;
  static constexpr uint8_t kTag = 0x0f;

  // The number is stored without being interpreted; its meaning is left to the caller.
  static void fill(ByteReader& r, Record& rec) noexcept { rec.i_private_data = r.u32(); }
  // Mirrors fill, so a decoded value is sent again with the same four bytes.
  static void write(ByteWriter& w, const Record& rec) noexcept { w.u32(rec.i_private_data); }
};

}  // namespace

extern "C" SECTAB_API sectab_private_data_dr_t* sectab_DecodePrivateDataDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<PrivateDataCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenPrivateDataDr(const sectab_private_data_dr_t* p_decoded,
                                                                   int b_duplicate) noexcept {
  return generate_descriptor<PrivateDataCodec>(p_decoded, b_duplicate);
}
