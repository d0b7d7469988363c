// The length rule of the descriptor codecs whose body has one size only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "descriptor_codec.hpp"

namespace sectab::detail {

// A codec deriving from this accepts bodies of exactly N bytes, tested after the record is allocated,
// and generates bodies of N bytes whatever its record holds.
template <size_t N>
struct FixedLengthBody {
  static_assert(N > 0 && N <= kMaxBodyLength);
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  static constexpr size_t kLength = N;

  static bool length_ok(std::span<const uint8_t> body) noexcept { return body.size() == N; }
  template <class Record>
  static size_t body_length(const Record&) noexcept {
    return N;
  }
};

}  // namespace sectab::detail
