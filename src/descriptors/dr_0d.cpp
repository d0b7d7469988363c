// Copyright descriptor (ISO/IEC 13818-1, 2.6.24 and 2.6.25).
#include "descriptors/dr_0d.h"

#include "internal/trailing_bytes.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_copyright_dr_t;
using CopyrightCodec =
    IdentifiedBytesCodec<R, 0x0d, &R::i_copyright_identifier, &R::i_additional_length, &R::i_additional_info>;

}  // namespace

// The codec alias carries all that is specific to this descriptor: the tag 0x0d and the record
// members for the identifier, the length and the bytes. A layout change belongs there.
extern "C" SECTAB_API sectab_copyright_dr_t* sectab_DecodeCopyrightDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<CopyrightCodec>(p_descriptor);
}

// Uses the same alias as the decoder, so both directions agree on tag and members.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenCopyrightDr(const sectab_copyright_dr_t* p_decoded,
                                                                 int b_duplicate) noexcept {
  return generate_descriptor<CopyrightCodec>(p_decoded, b_duplicate);
}
