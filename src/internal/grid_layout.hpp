// The body shared by the target background grid (ISO/IEC 13818-1, 2.6.12) and video window (2.6.14)
// descriptors: a 14-bit horizontal value, a 14-bit vertical value and a 4-bit one, packed into four
// bytes without a reserved bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixed_length.hpp"

namespace sectab::detail {

// The codec of either tag, over the three record fields that the layout carries.
template <class R, uint8_t Tag, uint16_t R::*Horizontal, uint16_t R::*Vertical, uint8_t R::*Last>
struct GridLayoutCodec : FixedLengthBody<4> {
  using Record = R;
  static constexpr uint8_t kTag = Tag;

  // Read as one 32-bit word: the horizontal value in bits 31-18, the vertical in 17-4, the last
  // field in 3-0.
  static constexpr unsigned kHorizontalShift = 18;
  static constexpr unsigned kVerticalShift = 4;

  static void fill(ByteReader& r, Record& rec) noexcept {
    const uint32_t word = r.u32();
    rec.*Horizontal = static_cast<uint16_t>(field<14>(word >> kHorizontalShift));
    rec.*Vertical = static_cast<uint16_t>(field<14>(word >> kVerticalShift));
    rec.*Last = static_cast<uint8_t>(field<4>(word));
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u32(field<14>(rec.*Horizontal) << kHorizontalShift | field<14>(rec.*Vertical) << kVerticalShift |
          field<4>(rec.*Last));
  }
};

}  // namespace sectab::detail
