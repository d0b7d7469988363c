// Terrestrial delivery system descriptor (ETSI EN 300 468, 6.2.13.4).
#include "descriptors/dr_5a.h"

#include "internal/delivery_system.hpp"

using namespace sectab::detail;

namespace {

// fill and write mirror each other over one bit layout, so a changed shift or width in one needs
// the same change in the other.
struct TerrDelivSysCodec : DeliverySystemBody {
  using Record = sectab_terr_deliv_sys_dr_t;
  static constexpr uint8_t kTag = 0x5a;
  // reserved_future_use: the two bits under MPE-FEC_indicator and the four closing bytes, which
  // are not read.
  static constexpr uint8_t kReservedBelowMpeFec = 0x03;
  static constexpr uint32_t kReservedWord = 0xFFFFFFFF;

  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.i_centre_frequency = r.u32();
    // 0x5F splits into bandwidth 2, then 1 each for priority, time slicing and MPE-FEC; the two
    // low bits are dropped.
    const uint8_t b4 = r.u8();
    rec.i_bandwidth = b4 >> 5;
    rec.i_priority = (b4 >> 4) & 0x01;
    rec.i_time_slice_indicator = (b4 >> 3) & 0x01;
    rec.i_mpe_fec_indicator = (b4 >> 2) & 0x01;
    // Two, three and three bits: 0x92 gives constellation 2, hierarchy 2 and high-priority code
    // rate 2.
    const uint8_t b5 = r.u8();
    rec.i_constellation = b5 >> 6;
    rec.i_hierarchy_information = (b5 >> 3) & 0x07;
    rec.i_code_rate_hp_stream = b5 & 0x07;
    // Three, two, two and one bits: 0x4B gives low-priority code rate 2, guard interval 1,
    // transmission mode 1 and the flag set.
    const uint8_t b6 = r.u8();
    rec.i_code_rate_lp_stream = b6 >> 5;
    rec.i_guard_interval = (b6 >> 3) & 0x03;
    rec.i_transmission_mode = (b6 >> 1) & 0x03;
    rec.i_other_frequency_flag = b6 & 0x01;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u32(rec.i_centre_frequency);
    // The reserved bits go out as ones whatever was received: a byte read as 0x5C is written back
    // as 0x5F.
    w.u8(field<3>(rec.i_bandwidth) << 5 | low_bit(rec.i_priority) << 4 | low_bit(rec.i_time_slice_indicator) << 3 |
         low_bit(rec.i_mpe_fec_indicator) << 2 | kReservedBelowMpeFec);
    w.u8(field<2>(rec.i_constellation) << 6 | field<3>(rec.i_hierarchy_information) << 3 |
         field<3>(rec.i_code_rate_hp_stream));
    // Values are cut to their width before the shift; a guard interval of 4 would otherwise set
    // the lowest code rate bit.
    w.u8(field<3>(rec.i_code_rate_lp_stream) << 5 | field<2>(rec.i_guard_interval) << 3 |
         field<2>(rec.i_transmission_mode) << 1 | low_bit(rec.i_other_frequency_flag));
    // Brings the body to 11 bytes: four of frequency, three packed, four reserved.
    w.u32(kReservedWord);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_terr_deliv_sys_dr_t*
sectab_DecodeTerrDelivSysDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<TerrDelivSysCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenTerrDelivSysDr(const sectab_terr_deliv_sys_dr_t* p_decoded,
                                                                    int b_duplicate) noexcept {
  return generate_descriptor<TerrDelivSysCodec>(p_decoded, b_duplicate);
}
