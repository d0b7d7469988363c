// The decode/generate skeleton shared by every descriptor codec.
//
// A codec states its record, its tag, the order of its decoder's steps, its length rule, how it
// fills a record from the body and how it writes one; the steps themselves, the cache in
// p_decoded, the diagnostic lines common to the codecs and the generator's tail exist only here.
// Optional members cover the codecs that depart: accepts_tag (more than one tag), kGeneratedTag,
// kComponent and kTagComponent (a decoder named otherwise than by its tag, in its lines and in its
// bad tag line), report_bad_length (a length line of other words), kMinLength and inner_lengths_ok
// (the decoders that test their bytes before the cache), a fill that returns false for a body
// inconsistent with its own lengths, and after_copy (a record that points into itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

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
  // tag, cached record, allocate, minimum length, attach, fill: a truncated body is decoded as far
  // as its bytes go and that partial record stays cached (the service descriptor).
  kAttachBeforeFill,
  // tag and minimum length in one test with one line, the codec's test of its inner lengths when it
  // has one, and only then cached record, allocate, fill, attach: the bytes are checked before the
  // cache is consulted (the short and extended event descriptors).
  kBodyBeforeCache,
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

// A body length that no descriptor can have: body_length gives it for a record beyond the caller's
// limits (a negative length, a count or number larger than its field or array), so that the
// generator refuses it like any other body over 255 bytes.
constexpr size_t kUnfit = kMaxBodyLength + 1;

// The length line of the decoders that test a length; a codec whose line is worded otherwise
// states its own in report_bad_length.
template <DescriptorCodec C>
void report_bad_length(const char* component, uint8_t length) noexcept {
  if constexpr (requires { C::report_bad_length(component, length); }) C::report_bad_length(component, length);
  else report(component, "bad length (%d)\n", length);
}

// The component of a decoder's lines: built from its tag unless the codec names itself.
template <DescriptorCodec C>
constexpr const char* decoder_component() noexcept {
  if constexpr (requires { C::kComponent; }) return C::kComponent;
  else return DecoderComponent<C::kTag>::kName;
}

// The component of the bad tag line, which a codec serving two tags may word otherwise.
template <DescriptorCodec C>
constexpr const char* tag_component() noexcept {
  if constexpr (requires { C::kTagComponent; }) return C::kTagComponent;
  else return decoder_component<C>();
}

template <DescriptorCodec C>
bool tag_accepted(uint8_t tag) noexcept {
  if constexpr (requires { C::accepts_tag(tag); }) return C::accepts_tag(tag);
  else return tag == C::kTag;
}

template <DescriptorCodec C>
typename C::Record* decode_descriptor(sectab_descriptor_t* d) noexcept {
  using Record = typename C::Record;
  constexpr const char* kComponent = decoder_component<C>();
  constexpr DecodeOrder kOrder = C::kOrder;
  if (d == nullptr) return nullptr;
  const std::span<const uint8_t> body(d->p_data, d->i_length);
  if constexpr (kOrder == DecodeOrder::kBodyBeforeCache) {
    // One test and one line for a foreign tag and a body too short for the fixed fields: the value
    // shown is the tag in both cases.
    if (!tag_accepted<C>(d->i_tag) || body.size() < C::kMinLength) {
      report(kComponent, "bad tag or corrupted(0x%x)\n", d->i_tag);
      return nullptr;
    }
    if constexpr (requires { C::inner_lengths_ok(body); }) {
      if (!C::inner_lengths_ok(body)) {
        report(kComponent, "invalid length/content (tag=0x%x)\n", C::kTag);
        return nullptr;
      }
    }
  } else if (!tag_accepted<C>(d->i_tag)) {
    report(tag_component<C>(), "bad tag (0x%x)\n", d->i_tag);
    return nullptr;
  }
  if (d->p_decoded != nullptr) return static_cast<Record*>(d->p_decoded);
  auto length_ok = [&]() -> bool {
    if constexpr (kOrder == DecodeOrder::kNoLengthTest || kOrder == DecodeOrder::kBodyBeforeCache) {
      return true;
    } else if (C::length_ok(body)) {
      return true;
    } else {
      report_bad_length<C>(kComponent, d->i_length);
      return false;
    }
  };
  if constexpr (kOrder == DecodeOrder::kLengthThenAllocate) {
    if (!length_ok()) return nullptr;
  }
  HeapPtr<Record> rec(heap_new<Record>());
  if (!rec) {
    report(kComponent, "out of memory\n");
    return nullptr;
  }
  if constexpr (kOrder == DecodeOrder::kAllocateThenLength || kOrder == DecodeOrder::kAttachBeforeFill) {
    if (!length_ok()) return nullptr;
  }
  // fill reads only through the reader over the body, so no inner length can run past it.
  ByteReader reader(body);
  if constexpr (kOrder == DecodeOrder::kAttachBeforeFill) {
    // Attached before the body is read: every exit of fill, the early ones of a truncated body
    // included, leaves this record cached. fill cannot fail.
    d->p_decoded = rec.get();
    C::fill(reader, *rec);
    return rec.release();
  } else {
    if constexpr (std::is_same_v<decltype(C::fill(reader, *rec)), bool>) {
      // A fill that finds the body inconsistent with its own lengths refuses it; only the codecs
      // that check their bytes before the cache do so, with the line of their first test.
      static_assert(kOrder == DecodeOrder::kBodyBeforeCache);
      if (!C::fill(reader, *rec)) {
        report(kComponent, "bad tag or corrupted(0x%x)\n", d->i_tag);
        return nullptr;
      }
    } else {
      C::fill(reader, *rec);
    }
    d->p_decoded = rec.get();
    return rec.release();
  }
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
      // A record that points into itself has the copy point into the copy.
      if constexpr (requires { C::after_copy(*r, *copy); }) C::after_copy(*r, *copy);
      d->p_decoded = copy;
    }
  }
  return d;
}

}  // namespace sectab::detail
