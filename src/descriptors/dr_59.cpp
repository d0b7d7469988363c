// Subtitling descriptor (ETSI EN 300 468, 6.2.41).
#include "descriptors/dr_59.h"

#include "internal/entry_array.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_subtitling_dr_t;

// ISO_639_language_code, subtitling_type, composition_page_id, ancillary_page_id.
struct SubtitlingCodec : EntryArray<SubtitlingCodec, &R::i_subtitles_number, &R::p_subtitle, 8> {
  static constexpr uint8_t kTag = 0x59;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  // A body of 21 to 31 entries is sound but holds more than the record: its first 20 entries are
  // kept, as a client that looks for a language is better served by those than by no record.
  static_assert(kMaxBodyLength / kEntrySize > kCapacity);

  static bool length_ok(std::span<const uint8_t> body) noexcept {
    return body.size() > 2 && body.size() % kEntrySize == 0;
  }
  static void report_bad_length(const char* component, uint8_t length) noexcept {
    if (length <= 2)
      report(component, "bad length (%d)\n", length);
    else
      report(component, "length not multiple of 8 (%d)\n", length);
  }
  static void read_entry(ByteReader& r, sectab_subtitle_t& e) noexcept {
    r.copy(e.i_iso6392_language_code, sizeof e.i_iso6392_language_code);
    e.i_subtitling_type = r.u8();
    e.i_composition_page_id = r.u16();
    e.i_ancillary_page_id = r.u16();
  }
  static void write_entry(ByteWriter& w, const sectab_subtitle_t& e) noexcept {
    w.bytes(e.i_iso6392_language_code);
    w.u8(e.i_subtitling_type);
    w.u16(e.i_composition_page_id);
    w.u16(e.i_ancillary_page_id);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_subtitling_dr_t* sectab_DecodeSubtitlingDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<SubtitlingCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenSubtitlingDr(const sectab_subtitling_dr_t* p_decoded,
                                                                  int b_duplicate) noexcept {
  return generate_descriptor<SubtitlingCodec>(p_decoded, b_duplicate);
}
