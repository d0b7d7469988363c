// Teletext descriptor (ETSI EN 300 468, 6.2.43) and VBI teletext descriptor (6.2.48), one body for
// both tags.
#include "descriptors/dr_56.h"

#include "internal/entry_array.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_teletext_dr_t;

// ISO_639_language_code, teletext_type with teletext_magazine_number, teletext_page_number.
struct TeletextCodec : EntryArray<TeletextCodec, &R::i_pages_number, &R::p_pages, 5> {
  static constexpr uint8_t kTag = 0x56;
  static constexpr uint8_t kVbiTeletextTag = 0x46;
  // The record does not keep its tag: every generated descriptor is a teletext descriptor.
  static constexpr uint8_t kGeneratedTag = kTag;
  static constexpr const char* kComponent = "dr_46/dr_56 decoder";
  static constexpr const char* kTagComponent = "dr_46/56 decoder";
  static constexpr DecodeOrder kOrder = DecodeOrder::kLengthThenAllocate;
  // At 5 bytes an entry, 255 bytes hold 51 pages, inside the record's 64, so no received page is
  // dropped for lack of room.
  static_assert(kMaxBodyLength / kEntrySize <= kCapacity, "a decoded body always fits");

  static bool accepts_tag(uint8_t tag) noexcept { return tag == kTag || tag == kVbiTeletextTag; }
  static bool length_ok(std::span<const uint8_t> body) noexcept {
    // The first test matters for an empty body: 0 % 5 is 0, so without it a length of 0 would
    // pass. Lengths 1 and 2 fail the second test as well.
    return body.size() > 2 && body.size() % kEntrySize == 0;
  }
  static void report_bad_length(const char* component, uint8_t length) noexcept {
    // Follows the two tests of length_ok: a length of 0 to 2 gets the first message, one such as 7
    // the second.
    if (length <= 2)
      report(component, "bad length (%d)\n", length);
    else
      report(component, "length not multiple of 5(%d)\n", length);
  }
  static void read_entry(ByteReader& r, sectab_teletextpage_t& page) noexcept {
    r.copy(page.i_iso6392_language_code, sizeof page.i_iso6392_language_code);
    // Type and magazine share this byte, five bits above three: 0x11 is type 2, magazine 1.
    const uint8_t b3 = r.u8();
    page.i_teletext_type = b3 >> 3;
    page.i_teletext_magazine_number = b3 & 0x07;
    // The page byte is kept as sent, neither converted nor checked.
    page.i_teletext_page_number = r.u8();
  }
  static void write_entry(ByteWriter& w, const sectab_teletextpage_t& page) noexcept {
    w.bytes(page.i_iso6392_language_code);
    // The reverse of read_entry: type 2 and magazine 1 give 0x11. Each value is cut to its width
    // first, so a magazine of 9 cannot spill into the type bits.
    w.u8(field<5>(page.i_teletext_type) << 3 | field<3>(page.i_teletext_magazine_number));
    w.u8(page.i_teletext_page_number);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_teletext_dr_t* sectab_DecodeTeletextDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<TeletextCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenTeletextDr(const sectab_teletext_dr_t* p_decoded,
                                                                int b_duplicate) noexcept {
  return generate_descriptor<TeletextCodec>(p_decoded, b_duplicate);
}
