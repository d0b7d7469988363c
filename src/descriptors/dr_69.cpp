// PDC descriptor (ETSI EN 300 468, 6.2.30).
#include "descriptors/dr_69.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

struct PDCCodec : FixedLengthBody<3> {
  using Record = sectab_PDC_dr_t;
  static constexpr uint8_t kTag = 0x69;
  // Nothing is allocated for a body of another length.
  static constexpr DecodeOrder kOrder = DecodeOrder::kLengthThenAllocate;
  static constexpr uint32_t kReservedAboveLabel = 0xF00000;
  // Where day, month, hour and minute stand in the 20-bit programme_identification_label.
  static constexpr unsigned kDayShift = 15;
  static constexpr unsigned kMonthShift = 11;
  static constexpr unsigned kHourShift = 6;

  static void fill(ByteReader& r, Record& rec) noexcept {
    const uint32_t label = r.u24();
    rec.i_PDC[0] = static_cast<uint8_t>(field<5>(label >> kDayShift));
    rec.i_PDC[1] = static_cast<uint8_t>(field<4>(label >> kMonthShift));
    rec.i_PDC[2] = static_cast<uint8_t>(field<5>(label >> kHourShift));
    rec.i_PDC[3] = static_cast<uint8_t>(field<6>(label));
  }
  // Each value is cut to its field, so that one too wide for it cannot spill into its neighbour
  // (a month of 16 into the day) or into the reserved bits.
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u24(kReservedAboveLabel | field<5>(rec.i_PDC[0]) << kDayShift | field<4>(rec.i_PDC[1]) << kMonthShift |
          field<5>(rec.i_PDC[2]) << kHourShift | field<6>(rec.i_PDC[3]));
  }
};

}  // namespace

extern "C" SECTAB_API sectab_PDC_dr_t* sectab_DecodePDCDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<PDCCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenPDCDr(const sectab_PDC_dr_t* p_decoded, int b_duplicate) noexcept {
  return generate_descriptor<PDCCodec>(p_decoded, b_duplicate);
}
