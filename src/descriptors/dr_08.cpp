// Video window descriptor (ISO/IEC 13818-1, 2.6.14 and 2.6.15).
#include "descriptors/dr_08.h"

#include "internal/grid_layout.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_vwindow_dr_t;
using VWindowCodec = GridLayoutCodec<R, 0x08, &R::i_horizontal_offset, &R::i_vertical_offset, &R::i_window_priority>;

}  // namespace

// Same layout template as the background grid descriptor, bound to tag 0x08 and this record's
// members: two 14-bit offsets, then the 4-bit priority, 32 bits in all.
extern "C" SECTAB_API sectab_vwindow_dr_t* sectab_DecodeVWindowDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<VWindowCodec>(p_descriptor);
}

// A priority of 16 would go out as 0.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenVWindowDr(const sectab_vwindow_dr_t* p_decoded,
                                                               int b_duplicate) noexcept {
  return generate_descriptor<VWindowCodec>(p_decoded, b_duplicate);
}
