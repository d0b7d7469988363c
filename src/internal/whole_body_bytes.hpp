// Descriptor bodies that are one run of bytes kept whole in the record, with their count: stuffing
// (ETSI EN 300 468, 6.2.40) and bouquet name (6.2.4).
#pragma once

#include <cstddef>
#include <cstdint>

#include "descriptor_codec.hpp"

namespace sectab::detail {

// The record's `Count` is the descriptor_length and `Bytes` holds the body. There is no length test:
// every length from 0 to 255 is a body, and the array holds 255 bytes.
template <class R, uint8_t Tag, uint8_t R::*Count, uint8_t (R::*Bytes)[kMaxBodyLength]>
struct WholeBodyBytesCodec {
  using Record = R;
  static constexpr uint8_t kTag = Tag;
  static constexpr DecodeOrder kOrder = DecodeOrder::kNoLengthTest;

  static void fill(ByteReader& r, Record& rec) noexcept {
    const size_t n = r.remaining();
    rec.*Count = static_cast<uint8_t>(n);
    r.copy(rec.*Bytes, n);
  }
  static size_t body_length(const Record& rec) noexcept { return rec.*Count; }
  static void write(ByteWriter& w, const Record& rec) noexcept { w.bytes({rec.*Bytes, rec.*Count}); }
};

}  // namespace sectab::detail
