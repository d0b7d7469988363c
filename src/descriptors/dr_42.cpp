// Stuffing descriptor (ETSI EN 300 468, 6.2.40).
#include "descriptors/dr_42.h"

#include "internal/whole_body_bytes.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_stuffing_dr_t;
using StuffingCodec = WholeBodyBytesCodec<R, 0x42, &R::i_stuffing_length, &R::i_stuffing_byte>;

}  // namespace

// StuffingCodec treats the whole body as one run of bytes, so the tag 0x42 and the length and
// array members are all it has to be told.
extern "C" SECTAB_API sectab_stuffing_dr_t* sectab_DecodeStuffingDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<StuffingCodec>(p_descriptor);
}

// Shares that codec with the decoder, which keeps both directions in step.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenStuffingDr(const sectab_stuffing_dr_t* p_decoded,
                                                                int b_duplicate) noexcept {
  return generate_descriptor<StuffingCodec>(p_decoded, b_duplicate);
}
