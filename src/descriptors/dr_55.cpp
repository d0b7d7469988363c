// Parental rating descriptor (ETSI EN 300 468, 6.2.28).
#include "descriptors/dr_55.h"

#include "internal/entry_array.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_parental_rating_dr_t;

// Entries of country_code (three characters) and rating.
struct ParentalRatingCodec : EntryArray<ParentalRatingCodec, &R::i_ratings_number, &R::p_parental_rating, 4> {
  static constexpr uint8_t kTag = 0x55;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  // 255 / 4 gives 63 whole entries, one below the 64 the record holds, so the bound is strict. A
  // 64th entry would fit the array but need a 256-byte body, more than a length byte can state.
  static_assert(kMaxBodyLength / kEntrySize < kCapacity, "a decoded body always fits");

  // Length 0 is a body of no entries.
  static bool length_ok(std::span<const uint8_t> body) noexcept { return body.size() % kEntrySize == 0; }
  // Worded for lengths such as 5 or 7; 0 passes length_ok, so it needs no message of its own.
  static void report_bad_length(const char* component, uint8_t length) noexcept {
    report(component, "length not multiple of 4 (%d)\n", length);
  }
  static void read_entry(ByteReader& r, sectab_parental_rating_t& e) noexcept {
    // The first character ends up highest: the bytes 44 45 55 (DEU) become 0x444555.
    e.i_country_code = r.u24();
    e.i_rating = r.u8();
  }
  static void write_entry(ByteWriter& w, const sectab_parental_rating_t& e) noexcept {
    // Only the low 24 bits go out, so whatever a client leaves above them cannot disturb the three
    // characters.
    w.u24(field<24>(e.i_country_code));
    w.u8(e.i_rating);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_parental_rating_dr_t*
sectab_DecodeParentalRatingDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<ParentalRatingCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenParentalRatingDr(const sectab_parental_rating_dr_t* p_decoded,
                                                                      int b_duplicate) noexcept {
  return generate_descriptor<ParentalRatingCodec>(p_decoded, b_duplicate);
}
