// Descriptor bodies made of a 4-byte head and up to 251 trailing bytes that the record keeps in a
// fixed array with their count: registration (ISO/IEC 13818-1, 2.6.8), conditional access (2.6.16)
// and copyright (2.6.24).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "descriptor_codec.hpp"

namespace sectab::detail {

constexpr size_t kTrailingHead = 4;
// What a length byte leaves after the head.
constexpr size_t kTrailingCapacity = kMaxBodyLength - kTrailingHead;

// The trailing bytes of a record, `Count` of them used in `Bytes`.
template <class R, uint8_t R::*Count, uint8_t (R::*Bytes)[kTrailingCapacity]> struct TrailingBytes {
  static bool length_ok(std::span<const uint8_t> body) noexcept { return body.size() >= kTrailingHead; }
  // Takes every byte after the head. A body holds at most 255 bytes, so they always fit the array;
  // the bound is kept all the same so that the copy can never leave it.
  static void read(ByteReader& r, R& rec) noexcept {
    const size_t n = r.remaining() < kTrailingCapacity ? r.remaining() : kTrailingCapacity;
    rec.*Count = static_cast<uint8_t>(n);
    r.copy(rec.*Bytes, n);
  }
  // A count above the capacity gives a body over 255 bytes, which the generator refuses before any
  // byte is written.
  static size_t body_length(const R& rec) noexcept { return kTrailingHead + rec.*Count; }
  static void write(ByteWriter& w, const R& rec) noexcept { w.bytes({rec.*Bytes, rec.*Count}); }
};

// A 32-bit identifier as the head: registration (format_identifier) and copyright
// (copyright_identifier).
template <class R, uint8_t Tag, uint32_t R::*Identifier, uint8_t R::*Count, uint8_t (R::*Bytes)[kTrailingCapacity]>
struct IdentifiedBytesCodec {
  using Record = R;
  using Tail = TrailingBytes<R, Count, Bytes>;
  static constexpr uint8_t kTag = Tag;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;

  static bool length_ok(std::span<const uint8_t> body) noexcept { return Tail::length_ok(body); }
  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.*Identifier = r.u32();
    Tail::read(r, rec);
  }
  static size_t body_length(const Record& rec) noexcept { return Tail::body_length(rec); }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u32(rec.*Identifier);
    Tail::write(w, rec);
  }
};

}  // namespace sectab::detail
