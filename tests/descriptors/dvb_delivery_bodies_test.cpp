// Known bodies of the DVB delivery system descriptors (satellite 0x43, cable 0x44, terrestrial
// 0x5a): the BCD fields kept as their wire bits, every code field at its place, the reserved bits
// ignored by the decoders and written as 1 by the generators, bodies shorter than 11 bytes refused
// with their length line before anything is read, longer ones read from their first 11 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptors/body_cases.hpp"
#include "support/alloc_failure.hpp"
#include "support/stderr_capture.hpp"

namespace {

using namespace sectab_test;
using sectab::test::AllocFailure;
using sectab::test::StderrCapture;

// 11.778 GHz at 19.2 degrees east, vertical, DVB-S QPSK, 27.5 Msymbol/s, FEC 3/4.
const Bytes kSatellite{0x01, 0x17, 0x78, 0x00, 0x01, 0x92, 0xA1, 0x02, 0x75, 0x00, 0x03};
const std::string kSatelliteFields = "i_frequency=0x1177800 i_orbital_position=0x192 i_west_east_flag=1 "
                                     "i_polarization=1 i_roll_off=0 i_modulation_system=0 i_modulation_type=1 "
                                     "i_symbol_rate=0x275000 i_fec_inner=3";
// 346 MHz, FEC outer RS, 256-QAM, 6.875 Msymbol/s, no FEC inner.
const Bytes kCable{0x03, 0x46, 0x00, 0x00, 0xFF, 0xF2, 0x05, 0x00, 0x68, 0x75, 0x0F};
const std::string kCableFields =
    "i_frequency=0x3460000 i_modulation=5 i_symbol_rate=0x68750 i_fec_inner=15 i_fec_outer=2";

std::vector<DecodeCase> decode_cases() {
  Bytes cable_reserved_clear = kCable;
  cable_reserved_clear[4] = 0x00;
  cable_reserved_clear[5] = 0x02;
  Bytes satellite_byte6_ones = kSatellite;
  satellite_byte6_ones[6] = 0xFF;
  return {
      // The hexadecimal digits of the values are the decimal digits of the fields.
      {"SatelliteBcdKeptAsSent", 0x43, kSatellite, kSatelliteFields},
      {"SatelliteByteSixAllOnes", 0x43, satellite_byte6_ones,
       "i_frequency=0x1177800 i_orbital_position=0x192 i_west_east_flag=1 i_polarization=3 i_roll_off=3 "
       "i_modulation_system=1 i_modulation_type=3 i_symbol_rate=0x275000 i_fec_inner=3"},
      {"SatelliteSymbolRateDigitsInOrder", 0x43, concat({Bytes(7, 0x00), {0x12, 0x34, 0x56, 0x7F}}),
       "i_frequency=0x0 i_orbital_position=0x0 i_west_east_flag=0 i_polarization=0 i_roll_off=0 "
       "i_modulation_system=0 i_modulation_type=0 i_symbol_rate=0x1234567 i_fec_inner=15"},
      // The digits are not checked: nibbles above 9 stay as they are.
      {"SatelliteDigitsNotChecked", 0x43, Bytes(11, 0xFF),
       "i_frequency=0xffffffff i_orbital_position=0xffff i_west_east_flag=1 i_polarization=3 i_roll_off=3 "
       "i_modulation_system=1 i_modulation_type=3 i_symbol_rate=0xfffffff i_fec_inner=15"},
      {"SatelliteBytesBehindIgnored", 0x43, concat({kSatellite, {0xEE, 0xEE}}), kSatelliteFields},
      {"SatelliteTenBytes", 0x43, Bytes(kSatellite.begin(), kSatellite.end() - 1), line("dr_43", "bad length (10)")},
      {"SatelliteEmpty", 0x43, {}, line("dr_43", "bad length (0)")},
      {"Cable", 0x44, kCable, kCableFields},
      {"CableReservedBitsIgnored", 0x44, cable_reserved_clear, kCableFields},
      {"CableSymbolRateDigitsInOrder", 0x44, concat({Bytes(7, 0x00), {0x12, 0x34, 0x56, 0x7F}}),
       "i_frequency=0x0 i_modulation=0 i_symbol_rate=0x1234567 i_fec_inner=15 i_fec_outer=0"},
      {"CableBytesBehindIgnored", 0x44, concat({kCable, Bytes(244, 0xEE)}), kCableFields},
      {"CableOneByte", 0x44, {0x03}, line("dr_44", "bad length (1)")},
      // 474 MHz in units of 10 Hz; 8 MHz, high priority, neither time slicing nor MPE-FEC, 64-QAM,
      // non-hierarchical, code rates 2/3 and 1/2, guard interval 1/4, 8k, no other frequency.
      {"Terrestrial",
       0x5a,
       {0x02, 0xD3, 0x44, 0x40, 0x1F, 0x81, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF},
       "i_centre_frequency=47400000 i_bandwidth=0 i_priority=1 i_time_slice_indicator=1 i_mpe_fec_indicator=1 "
       "i_constellation=2 i_hierarchy_information=0 i_code_rate_hp_stream=1 i_code_rate_lp_stream=0 "
       "i_guard_interval=3 i_transmission_mode=1 i_other_frequency_flag=0"},
      {"TerrestrialBandwidthOnly",
       0x5a,
       {0x00, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       "i_centre_frequency=0 i_bandwidth=7 i_priority=0 i_time_slice_indicator=0 i_mpe_fec_indicator=0 "
       "i_constellation=0 i_hierarchy_information=0 i_code_rate_hp_stream=0 i_code_rate_lp_stream=0 "
       "i_guard_interval=0 i_transmission_mode=0 i_other_frequency_flag=0"},
      {"TerrestrialEveryBitSet", 0x5a, Bytes(11, 0xFF),
       "i_centre_frequency=4294967295 i_bandwidth=7 i_priority=1 i_time_slice_indicator=1 i_mpe_fec_indicator=1 "
       "i_constellation=3 i_hierarchy_information=7 i_code_rate_hp_stream=7 i_code_rate_lp_stream=7 "
       "i_guard_interval=3 i_transmission_mode=3 i_other_frequency_flag=1"},
      {"TerrestrialSevenBytes", 0x5a, {0x02, 0xD3, 0x44, 0x40, 0x1F, 0x81, 0x1A}, line("dr_5a", "bad length (7)")},
  };
}

class DeliveryKnownBody : public testing::TestWithParam<DecodeCase> {};

TEST_P(DeliveryKnownBody, Decodes) {
  expect_decodes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, DeliveryKnownBody, testing::ValuesIn(decode_cases()), case_name<DecodeCase>);

sectab_sat_deliv_sys_dr_t satellite_record() {
  auto r = zeroed<sectab_sat_deliv_sys_dr_t>();
  r.i_frequency = 0x01177800;
  r.i_orbital_position = 0x0192;
  r.i_west_east_flag = 1;
  r.i_polarization = 1;
  r.i_modulation_type = 1;
  r.i_symbol_rate = 0x0275000;
  r.i_fec_inner = 3;
  return r;
}

std::vector<GenerateCase> generate_cases() {
  return {
      {"Satellite",
       [] {
         const auto r = satellite_record();
         return sectab_GenSatDelivSysDr(&r, 0);
       },
       0x43, kSatellite},
      // Byte 6 back to 0xFF from its five fields at their largest.
      {"SatelliteByteSixAllOnes",
       [] {
         auto r = zeroed<sectab_sat_deliv_sys_dr_t>();
         r.i_west_east_flag = 1;
         r.i_polarization = 3;
         r.i_roll_off = 3;
         r.i_modulation_system = 1;
         r.i_modulation_type = 3;
         return sectab_GenSatDelivSysDr(&r, 0);
       },
       0x43,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      // Fields wider than their wire fields give their low bits only; bits 31-28 of the symbol rate
      // have no place.
      {"SatelliteWideValuesCut",
       [] {
         auto r = satellite_record();
         r.i_west_east_flag = 0xFE;
         r.i_polarization = 0xFD;
         r.i_roll_off = 0xFC;
         r.i_modulation_system = 0xFE;
         r.i_modulation_type = 0xFD;
         r.i_symbol_rate = 0xF1234567;
         r.i_fec_inner = 0xF5;
         return sectab_GenSatDelivSysDr(&r, 0);
       },
       0x43,
       {0x01, 0x17, 0x78, 0x00, 0x01, 0x92, 0x21, 0x12, 0x34, 0x56, 0x75}},
      {"CableOfZeros",
       [] {
         const auto r = zeroed<sectab_cable_deliv_sys_dr_t>();
         return sectab_GenCableDelivSysDr(&r, 0);
       },
       0x44,
       {0x00, 0x00, 0x00, 0x00, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"Cable",
       [] {
         auto r = zeroed<sectab_cable_deliv_sys_dr_t>();
         r.i_frequency = 0x03460000;
         r.i_modulation = 5;
         r.i_symbol_rate = 0x0068750;
         r.i_fec_inner = 15;
         r.i_fec_outer = 0xF2; // the low four bits
         return sectab_GenCableDelivSysDr(&r, 0);
       },
       0x44, kCable},
      {"TerrestrialOfZeros",
       [] {
         const auto r = zeroed<sectab_terr_deliv_sys_dr_t>();
         return sectab_GenTerrDelivSysDr(&r, 0);
       },
       0x5a,
       {0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      // Every field at 0xFF: each gives its low bits, and together they fill bytes 4 to 6.
      {"TerrestrialWideValuesCut",
       [] {
         sectab_terr_deliv_sys_dr_t r;
         std::memset(&r, 0xFF, sizeof r);
         r.i_centre_frequency = 0x12345678;
         return sectab_GenTerrDelivSysDr(&r, 0);
       },
       0x5a,
       {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
}

class DeliveryGeneratedBody : public testing::TestWithParam<GenerateCase> {};

TEST_P(DeliveryGeneratedBody, IsByteExact) {
  expect_generates(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, DeliveryGeneratedBody, testing::ValuesIn(generate_cases()), case_name<GenerateCase>);

// The length is tested after the record is allocated, as the three decoders take the allocation
// before they read the body: a short body met when memory runs out reports the memory, and a short
// body otherwise leaves nothing cached, so that the next call refuses it again.
TEST(DeliveryShortBody, IsTestedAfterAllocationAndLeavesNothingCached) {
  for (const uint8_t tag : {uint8_t{0x43}, uint8_t{0x44}, uint8_t{0x5a}}) {
    const Codec* c = find_codec(tag);
    ASSERT_NE(c, nullptr);
    SCOPED_TRACE(c->component);
    Descriptor raw(tag, Bytes(10, 0x00));
    {
      StderrCapture cap;
      const AllocFailure fail(1);
      EXPECT_EQ(c->decode(raw.d), nullptr);
      EXPECT_EQ(cap.text(), line(c->component, "out of memory"));
    }
    for (int call = 0; call < 2; ++call) {
      StderrCapture cap;
      EXPECT_EQ(c->decode(raw.d), nullptr);
      EXPECT_EQ(cap.text(), line(c->component, "bad length (10)"));
      EXPECT_EQ(raw.d->p_decoded, nullptr);
    }
  }
}

}  // namespace
