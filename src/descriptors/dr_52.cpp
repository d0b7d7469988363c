// Stream identifier descriptor (ETSI EN 300 468, 6.2.39).
#include "descriptors/dr_52.h"

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct StreamIdentifierCodec {
  using Record = sectab_stream_identifier_dr_t;
  static constexpr uint8_t kTag = 0x52;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;

  // Any body with a first byte; the bytes after it are not read.
  static bool length_ok(std::span<const uint8_t> body) noexcept { return !body.empty(); }
  static void fill(ByteReader& r, Record& rec) noexcept { rec.i_component_tag = r.u8(); }
  static size_t body_length(const Record&) noexcept { return 1; }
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
