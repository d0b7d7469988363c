// Satellite delivery system descriptor (ETSI EN 300 468, 6.2.13.2).
#include "descriptors/dr_43.h"

#include "internal/delivery_system.hpp"

using namespace sectab::detail;

namespace {

// Maps the satellite body to the record and back: four bytes of frequency, two of orbital
// position, one of packed flags, then the symbol rate and inner FEC through a helper shared with
// the cable descriptor.
struct SatDelivSysCodec : DeliverySystemBody {
  using Record = sectab_sat_deliv_sys_dr_t;
  static constexpr uint8_t kTag = 0x43;

  // frequency and orbital_position stay in BCD, as sent.
  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.i_frequency = r.u32();
    rec.i_orbital_position = r.u16();
    // These five fields fill the byte with no reserved bit: 0xA5 gives flag 1, polarization 1,
    // roll-off 0, modulation system 1 and type 1. The roll-off is stored whatever the modulation
    // system is.
    const uint8_t b6 = r.u8();
    rec.i_west_east_flag = b6 >> 7;
    rec.i_polarization = (b6 >> 5) & 0x03;
    rec.i_roll_off = (b6 >> 3) & 0x03;
    rec.i_modulation_system = (b6 >> 2) & 0x01;
    rec.i_modulation_type = b6 & 0x03;
    SymbolRateAndFecInner::read(r, rec);
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u32(rec.i_frequency);
    w.u16(rec.i_orbital_position);
    // Each value is cut to its width before the shift, so an oversized one cannot spill into its
    // neighbour.
    w.u8(low_bit(rec.i_west_east_flag) << 7 | field<2>(rec.i_polarization) << 5 | field<2>(rec.i_roll_off) << 3 |
         low_bit(rec.i_modulation_system) << 2 | field<2>(rec.i_modulation_type));
    SymbolRateAndFecInner::write(w, rec);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_sat_deliv_sys_dr_t*
sectab_DecodeSatDelivSysDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<SatDelivSysCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenSatDelivSysDr(const sectab_sat_deliv_sys_dr_t* p_decoded,
                                                                   int b_duplicate) noexcept {
  return generate_descriptor<SatDelivSysCodec>(p_decoded, b_duplicate);
}
