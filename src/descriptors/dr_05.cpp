// Registration descriptor (ISO/IEC 13818-1, 2.6.8 and 2.6.9).
#include "descriptors/dr_05.h"

#include "internal/trailing_bytes.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_registration_dr_t;
using RegistrationCodec =
    IdentifiedBytesCodec<R, 0x05, &R::i_format_identifier, &R::i_additional_length, &R::i_additional_info>;

}  // namespace

// The codec is a template instance bound to tag 0x05 and three record members, so both entry
// points here only select it. The identifier takes 4 body bytes and the rest is additional data: a
// 10-byte body leaves 6.
extern "C" SECTAB_API sectab_registration_dr_t*
sectab_DecodeRegistrationDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<RegistrationCodec>(p_descriptor);
}

// The largest body is 4 + 251 = 255 bytes.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenRegistrationDr(const sectab_registration_dr_t* p_decoded,
                                                                    int b_duplicate) noexcept {
  return generate_descriptor<RegistrationCodec>(p_decoded, b_duplicate);
}
