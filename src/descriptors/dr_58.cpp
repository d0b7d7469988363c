// Local time offset descriptor (ETSI EN 300 468, 6.2.20).
#include "descriptors/dr_58.h"

#include "internal/entry_array.hpp"

using namespace sectab::detail;

namespace {

using R = sectab_local_time_offset_dr_t;

// country_code, country_region_id with the polarity, local_time_offset, time_of_change (MJD and
// UTC) and next_time_offset.
struct LocalTimeOffsetCodec
    : EntryArray<LocalTimeOffsetCodec, &R::i_local_time_offsets_number, &R::p_local_time_offset, 13> {
  static constexpr uint8_t kTag = 0x58;
  // Every length is a body: an entry per 13 bytes, the remainder ignored.
  static constexpr DecodeOrder kOrder = DecodeOrder::kNoLengthTest;
  static constexpr uint8_t kReservedAbovePolarity = 0x02;
  static_assert(kMaxBodyLength / kEntrySize <= kCapacity, "a decoded body always fits");

  // The offsets and the time of change stay in BCD (and MJD), as sent.
  static void read_entry(ByteReader& r, sectab_local_time_offset_t& e) noexcept {
    r.copy(e.i_country_code, sizeof e.i_country_code);
    const uint8_t b3 = r.u8();
    e.i_country_region_id = b3 >> 2;
    e.i_local_time_offset_polarity = b3 & 0x01;
    e.i_local_time_offset = r.u16();
    e.i_time_of_change = r.u40();
    e.i_next_time_offset = r.u16();
  }
  // Bits 63-40 of i_time_of_change have no place on the wire.
  static void write_entry(ByteWriter& w, const sectab_local_time_offset_t& e) noexcept {
    w.bytes(e.i_country_code);
    w.u8(field<6>(e.i_country_region_id) << 2 | kReservedAbovePolarity | low_bit(e.i_local_time_offset_polarity));
    w.u16(e.i_local_time_offset);
    w.u40(field<40>(e.i_time_of_change));
    w.u16(e.i_next_time_offset);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_local_time_offset_dr_t*
sectab_DecodeLocalTimeOffsetDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<LocalTimeOffsetCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenLocalTimeOffsetDr(const sectab_local_time_offset_dr_t* p_decoded,
                                                                       int b_duplicate) noexcept {
  return generate_descriptor<LocalTimeOffsetCodec>(p_decoded, b_duplicate);
}
