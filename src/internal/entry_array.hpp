// Descriptor bodies that are a run of entries of one size, kept in a fixed array of the record with
// their count: ISO 639 language (ISO/IEC 13818-1, 2.6.18), teletext (ETSI EN 300 468, 6.2.43 and
// 6.2.48), local time offset (6.2.20), parental rating (6.2.28) and subtitling (6.2.41).
#pragma once

#include <cstddef>
#include <cstdint>

#include "descriptor_codec.hpp"

namespace sectab::detail {

// The record and the capacity of an array member.
template <class T> struct ArrayMember;
template <class R, class E, size_t N> struct ArrayMember<E (R::*)[N]> {
  using Record = R;
  static constexpr size_t kCapacity = N;
};

// The codec `C` deriving from this states its entry's layout in read_entry and write_entry; its
// record keeps `Count` entries of `Size` wire bytes in the array `Entries`.
template <class C, auto Count, auto Entries, size_t Size> struct EntryArray {
  using Record = typename ArrayMember<decltype(Entries)>::Record;
  static constexpr size_t kEntrySize = Size;
  static constexpr size_t kCapacity = ArrayMember<decltype(Entries)>::kCapacity;

  // Every whole entry of the body in order, as many as the array holds; a remainder shorter than an
  // entry is not read.
  static void fill(ByteReader& r, Record& rec) noexcept {
    size_t n = r.remaining() / kEntrySize;
    if (n > kCapacity) n = kCapacity;
    rec.*Count = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) C::read_entry(r, (rec.*Entries)[i]);
  }
  // A count beyond the array would read past the record: refused like a body over 255 bytes, which
  // a count within the array may still give.
  static size_t body_length(const Record& rec) noexcept {
    return rec.*Count > kCapacity ? kUnfit : kEntrySize * rec.*Count;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    for (size_t i = 0; i < rec.*Count; ++i) C::write_entry(w, (rec.*Entries)[i]);
  }
};

}  // namespace sectab::detail
