// Cable delivery system descriptor (ETSI EN 300 468, 6.2.13.1).
#include "descriptors/dr_44.h"

#include "internal/delivery_system.hpp"

using namespace sectab::detail;

namespace {

// Maps the cable body to the record and back. The wire order differs from the order of the
// record's members: fec_outer comes before the modulation, and the symbol rate and inner FEC come
// last.
struct CableDelivSysCodec : DeliverySystemBody {
  using Record = sectab_cable_deliv_sys_dr_t;
  static constexpr uint8_t kTag = 0x44;
  // reserved_future_use: byte 4 and the upper half of byte 5.
  static constexpr uint8_t kReservedByte = 0xFF;
  static constexpr uint8_t kReservedAboveFecOuter = 0xF0;

  // frequency stays in BCD, as sent.
  static void fill(ByteReader& r, Record& rec) noexcept {
    // The hexadecimal digits are the decimal ones: 0x03460000 stands for 346.0000 MHz.
    rec.i_frequency = r.u32();
    // Steps over the reserved byte 4; without it each later field would be read one byte early.
    r.skip(1);
    rec.i_fec_outer = r.u8() & 0x0F;
    rec.i_modulation = r.u8();
    SymbolRateAndFecInner::read(r, rec);
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u32(rec.i_frequency);
    w.u8(kReservedByte);
    // An outer FEC of 2 is sent as 0xF2, from which fill takes the 2 back.
    w.u8(kReservedAboveFecOuter | field<4>(rec.i_fec_outer));
    w.u8(rec.i_modulation);
    SymbolRateAndFecInner::write(w, rec);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_cable_deliv_sys_dr_t*
sectab_DecodeCableDelivSysDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<CableDelivSysCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenCableDelivSysDr(const sectab_cable_deliv_sys_dr_t* p_decoded,
                                                                     int b_duplicate) noexcept {
  return generate_descriptor<CableDelivSysCodec>(p_decoded, b_duplicate);
}
