// Target background grid descriptor (ISO/IEC 13818-1, 2.6.12 and 2.6.13).
#include "descriptors/dr_07.h"

#include "internal/grid_layout.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_target_bg_grid_dr_t;
using TargetBgGridCodec = GridLayoutCodec<R, 0x07, &R::i_horizontal_size, &R::i_vertical_size, &R::i_pel_aspect_ratio>;

}  // namespace

// The order of the member pointers given to GridLayoutCodec matters: horizontal size, vertical
// size, then aspect ratio. Their widths, 14 + 14 + 4 bits, fill the 4-byte body exactly.
extern "C" SECTAB_API sectab_target_bg_grid_dr_t*
sectab_DecodeTargetBgGridDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<TargetBgGridCodec>(p_descriptor);
}

// A size of 16384 needs a fifteenth bit and would be written as 0.
extern "C" SECTAB_API sectab_descriptor_t* sectab_GenTargetBgGridDr(const sectab_target_bg_grid_dr_t* p_decoded,
                                                                    int b_duplicate) noexcept {
  return generate_descriptor<TargetBgGridCodec>(p_decoded, b_duplicate);
}
