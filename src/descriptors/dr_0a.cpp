// ISO 639 language descriptor (ISO/IEC 13818-1, 2.6.18 and 2.6.19).
#include "descriptors/dr_0a.h"

#include "internal/entry_array.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_iso639_dr_t;

// Entries of three language code bytes and the audio_type.
struct ISO639Codec : EntryArray<ISO639Codec, &R::i_code_count, &R::code, 4> {
  static constexpr uint8_t kTag = 0x0a;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  // The largest body of 255 bytes holds 255 / 4 = 63 whole entries, one fewer than the 64 in the
  // array, so decoding needs no count check of its own.
  static_assert(kMaxBodyLength / kEntrySize < kCapacity, "a decoded body always fits the array");

  // The empty test is needed because 0 % 4 is 0 and would pass the second one. A body of 8 bytes
  // gives two entries; one of 6 is refused rather than cut to one.
  static bool length_ok(std::span<const uint8_t> body) noexcept {
    return !body.empty() && body.size() % kEntrySize == 0;
  }
  static void read_entry(ByteReader& r, sectab_iso639_code_t& e) noexcept {
    r.copy(e.iso_639_code, sizeof e.iso_639_code);
    e.i_audio_type = r.u8();
  }
  // Must emit the same four bytes, in the same order, as read_entry consumes.
  static void write_entry(ByteWriter& w, const sectab_iso639_code_t& e) noexcept {
    w.bytes(e.iso_639_code);
    w.u8(e.i_audio_type);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_iso639_dr_t* sectab_DecodeISO639Dr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<ISO639Codec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenISO639Dr(const sectab_iso639_dr_t* p_decoded,
                                                              int b_duplicate) noexcept {
  return generate_descriptor<ISO639Codec>(p_decoded, b_duplicate);
}
