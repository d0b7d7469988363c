// Parental rating descriptor (ETSI EN 300 468, 6.2.28).
#include "descriptors/dr_55.h"

#include <iterator>

#include "internal/descriptor_codec.hpp"

using namespace sectab::detail;

namespace {

struct ParentalRatingCodec {
  using Record = sectab_parental_rating_dr_t;
  static constexpr uint8_t kTag = 0x55;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  // country_code (three characters) and rating.
  static constexpr size_t kEntrySize = 4;
  static_assert(kMaxBodyLength / kEntrySize < std::size(Record{}.p_parental_rating), "a decoded body always fits");

  // Length 0 is a body of no entries.
  static bool length_ok(std::span<const uint8_t> body) noexcept { return body.size() % kEntrySize == 0; }
  static void report_bad_length(const char* component, uint8_t length) noexcept {
    report(component, "length not multiple of 4 (%d)\n", length);
  }
  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.i_ratings_number = static_cast<uint8_t>(r.remaining() / kEntrySize);
    for (size_t i = 0; i < rec.i_ratings_number; ++i) {
      rec.p_parental_rating[i].i_country_code = r.u24();
      rec.p_parental_rating[i].i_rating = r.u8();
    }
  }
  // A count of 64 or more gives a body over 255 bytes, which the generator refuses before writing.
  static size_t body_length(const Record& rec) noexcept { return kEntrySize * rec.i_ratings_number; }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    for (size_t i = 0; i < rec.i_ratings_number; ++i) {
      w.u24(field<24>(rec.p_parental_rating[i].i_country_code));
      w.u8(rec.p_parental_rating[i].i_rating);
    }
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
