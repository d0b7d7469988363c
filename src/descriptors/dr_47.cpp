// Bouquet name descriptor (ETSI EN 300 468, 6.2.4).
#include "descriptors/dr_47.h"

#include "internal/whole_body_bytes.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_bouquet_name_dr_t;
using BouquetNameCodec = WholeBodyBytesCodec<R, 0x47, &R::i_name_length, &R::i_char>;

}  // namespace

// BouquetNameCodec takes the whole body as the name, with no inner length or header byte, so an
// empty body is a valid name of length 0.
extern "C" SECTAB_API sectab_bouquet_name_dr_t* sectab_DecodeBouquetNameDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<BouquetNameCodec>(p_descriptor);
}

// The length member alone decides how much of i_char is sent; no terminator is looked for.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenBouquetNameDr(const sectab_bouquet_name_dr_t* p_decoded,
                                                                   int b_duplicate) noexcept {
  return generate_descriptor<BouquetNameCodec>(p_decoded, b_duplicate);
}
