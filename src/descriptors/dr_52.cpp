// Stream identifier descriptor (ETSI EN 300 468, 6.2.39).
#include "descriptors/dr_52.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Any body with a first byte; the bytes after it are not read.
struct StreamIdentifierCodec : LeadingFixedBody<1> {
  using Record = sectab_stream_identifier_dr_t;
  static constexpr uint8_t kTag = 0x52;

  static void fill(ByteReader& r, Record& rec) noexcept { rec.i_component_tag = r.u8(); }
  static void write(ByteWriter& w, const Record& rec) noexcept { w.u8(rec.i_component_tag); }
};

}  // namespace

extern "C" SECTAB_API sectab_stream_identifier_dr_t*
sectab_DecodeStreamIdentifierDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<StreamIdentifierCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t*
sectab_GenStreamIdentifierDr(const sectab_stream_identifier_dr_t* p_decoded, int b_duplicate) noexcept {
  return generate_descriptor<StreamIdentifierCodec>(p_decoded, b_duplicate);
}
