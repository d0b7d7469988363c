// The decode/generate skeleton shared by every descriptor codec.
//
// A codec states its record, its tag, the order of its decoder's steps, its length rule, how it
// fills a record from the body and how it writes one; the steps themselves, the cache in
// p_decoded, the three diagnostic lines and the generator's tail exist only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "../descriptor.h"
#include "byte_reader.hpp"
#include "byte_writer.hpp"
#include "diag.hpp"
#include "heap.hpp"

namespace sectab::detail {

// The few orders in which the decoders take their steps.
enum class DecodeOrder {
  kAllocateThenLength,  // tag, cached record, allocate, length, fill, attach
  kLengthThenAllocate,  // tag, cached record, length, allocate, fill, attach
  kNoLengthTest,        // tag, cached record, allocate, fill, attach: the body bounds what is read
};

// "dr_4d decoder", built from the tag at compile time so that no component name can be mistyped.
template <uint8_t Tag>
struct DecoderComponent {
  static constexpr char hex(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10); }
  static constexpr char kName[] = {'d', 'r', '_', hex(Tag >> 4), hex(Tag & 0xF), ' ', 'd',
                                   'e', 'c', 'o', 'd', 'e', 'r', '\0'};
};

// A descriptor body never exceeds what its length byte can count.
constexpr size_t kMaxBodyLength = 255;

template <class C>
concept DescriptorCodec = requires(ByteReader& r, typename C::Record& rec, const typename C::Record& crec,
                                   ByteWriter& w, std::span<const uint8_t> body) {
  { C::kTag } -> std::convertible_to<uint8_t>;
  { C::kOrder } -> std::convertible_to<DecodeOrder>;
  C::fill(r, rec);
  { C::body_length(crec) } -> std::convertible_to<size_t>;
  C::write(w, crec);
};

template <DescriptorCodec C>
bool tag_accepted(uint8_t tag) noexcept {
  if constexpr (requires { C::accepts_tag(tag); }) return C::accepts_tag(tag);
  else return tag == C::kTag;
}

template <DescriptorCodec C>
typename C::Record* decode_descriptor(sectab_descriptor_t* d) noexcept {
  using Record = typename C::Record;
  constexpr const char* kComponent = DecoderComponent<C::kTag>::kName;
  if (d == nullptr) return nullptr;
  if (!tag_accepted<C>(d->i_tag)) {
    report(kComponent, "bad tag (0x%x)\n", d->i_tag);
    return nullptr;
  }
  if (d->p_decoded != nullptr) return static_cast<Record*>(d->p_decoded);
  const std::span<const uint8_t> body(d->p_data, d->i_length);
  auto length_ok = [&]() -> bool {
    if constexpr (C::kOrder == DecodeOrder::kNoLengthTest) {
      return true;
    } else if (C::length_ok(body)) {
      return true;
    } else {
      report(kComponent, "bad length (%d)\n", d->i_length);
      return false;
    }
  };
  if constexpr (C::kOrder == DecodeOrder::kLengthThenAllocate) {
    if (!length_ok()) return nullptr;
  }
  HeapPtr<Record> rec(heap_new<Record>());
  if (!rec) {
    report(kComponent, "out of memory\n");
    return nullptr;
  }
  if constexpr (C::kOrder == DecodeOrder::kAllocateThenLength) {
    if (!length_ok()) return nullptr;
  }
  // fill reads only through the reader over the body, so no inner length can run past it.
  ByteReader reader(body);
  C::fill(reader, *rec);
  d->p_decoded = rec.get();
  return rec.release();
}

// The generator's common tail. A record whose body would exceed 255 bytes (a count or length
// beyond the capacity of its array) is refused with null: its length byte would wrap and the body
// would be copied from past the record's arrays.
template <DescriptorCodec C>
sectab_descriptor_t* generate_descriptor(const typename C::Record* r, int duplicate) noexcept {
  using Record = typename C::Record;
  if (r == nullptr) return nullptr;
  const size_t length = C::body_length(*r);
  if (length > kMaxBodyLength) return nullptr;
  uint8_t tag = C::kTag;
  if constexpr (requires { C::kGeneratedTag; }) tag = C::kGeneratedTag;
  sectab_descriptor_t* d = sectab_NewDescriptor(tag, static_cast<uint8_t>(length), nullptr);
  if (d == nullptr) return nullptr;
  ByteWriter w(std::span<uint8_t>(d->p_data, length));
  C::write(w, *r);
  if (duplicate) {
    auto* copy = heap_new<Record>();
    if (copy != nullptr) {
      std::memcpy(static_cast<void*>(copy), r, sizeof(Record));
      d->p_decoded = copy;
    }
  }
  return d;
}

}  // namespace sectab::detail
