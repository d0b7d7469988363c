// The length rules of the descriptor codecs whose body has one size only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "descriptor_codec.hpp"

namespace sectab::detail {

// A codec deriving from this accepts bodies of exactly N bytes or, with `LongerAccepted`, of at
// least N bytes of which it reads the first N; the length is tested after the record is allocated.
// It generates bodies of N bytes whatever its record holds.
template <size_t N, bool LongerAccepted = false>
struct FixedLengthBody {
  static_assert(N > 0 && N <= kMaxBodyLength);
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  static constexpr size_t kLength = N;

  static bool length_ok(std::span<const uint8_t> body) noexcept {
    return LongerAccepted ? body.size() >= N : body.size() == N;
  }
  template <class Record>
  static size_t body_length(const Record&) noexcept {
    return N;
  }
};

// Bodies whose first N bytes are the fields that the codec knows; bytes behind them, which later
// editions of a standard may append, are ignored.
template <size_t N>
using LeadingFixedBody = FixedLengthBody<N, true>;

}  // namespace sectab::detail
