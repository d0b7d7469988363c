// ISO 639 language descriptor (ISO/IEC 13818-1, 2.6.18 and 2.6.19).
#include "descriptors/dr_0a.h"

#include <iterator>

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct ISO639Codec {
  using Record = sectab_iso639_dr_t;
  static constexpr uint8_t kTag = 0x0a;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  // Three language code bytes and the audio_type.
  static constexpr size_t kEntrySize = 4;
  static_assert(kMaxBodyLength / kEntrySize < std::size(Record{}.code), "a decoded body always fits the array");

  static bool length_ok(std::span<const uint8_t> body) noexcept {
    return !body.empty() && body.size() % kEntrySize == 0;
  }
  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.i_code_count = static_cast<uint8_t>(r.remaining() / kEntrySize);
    for (size_t i = 0; i < rec.i_code_count; ++i) {
      r.copy(rec.code[i].iso_639_code, sizeof rec.code[i].iso_639_code);
      rec.code[i].i_audio_type = r.u8();
    }
  }
  // A count of 64 or more gives a body over 255 bytes, which the generator refuses before writing.
  static size_t body_length(const Record& rec) noexcept { return kEntrySize * rec.i_code_count; }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    for (size_t i = 0; i < rec.i_code_count; ++i) {
      w.bytes(rec.code[i].iso_639_code);
      w.u8(rec.code[i].i_audio_type);
    }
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
