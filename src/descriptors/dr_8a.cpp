// Cue identifier descriptor (ANSI/SCTE 35, 8.2).
#include "descriptors/dr_8a.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

struct CUEICodec : FixedLengthBody<1> {
  using Record = sectab_cuei_dr_t;
  static constexpr uint8_t kTag = 0x8a;

  static void fill(ByteReader& r, Record& rec) noexcept { rec.i_cue_stream_type = r.u8(); }
  static void write(ByteWriter& w, const Record& rec) noexcept { w.u8(rec.i_cue_stream_type); }
};

}  // namespace

extern "C" SECTAB_API sectab_cuei_dr_t* sectab_DecodeCUEIDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<CUEICodec>(p_descriptor);
}

// This generator has no b_duplicate: its descriptor is always returned undecoded.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenCUEIDr(const sectab_cuei_dr_t* p_decoded) noexcept {
  return generate_descriptor<CUEICodec>(p_decoded, 0);
}
