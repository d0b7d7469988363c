// Known bodies of the descriptors of tags 0x02 to 0x0f: what each decodes to, the exact bytes each
// generator writes (reserved bits included), and the records whose body would not fit a descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "descriptors/body_cases.hpp"
#include "support/stderr_capture.hpp"

namespace {

using namespace sectab_test;
using sectab::test::StderrCapture;

// ---- decoding --------------------------------------------------------------------------------------

std::vector<DecodeCase> decode_cases() {
  // The text expected for 63 language entries, made by a lambda that runs at once so the string
  // can be const. The audio type counts from 0 to 62, so a skipped or swapped entry changes the
  // text.
  const std::string iso639_entries = [] {
    std::string s = "i_code_count=63";
    for (int i = 0; i < 63; ++i) s += " code=abc i_audio_type=" + std::to_string(i);
    return s;
  }();
  // The matching body: 63 entries of four bytes are 252 bytes, the most whole entries that a body
  // of up to 255 bytes can hold.
  std::vector<uint8_t> iso639_full;
  for (uint8_t i = 0; i < 63; ++i) iso639_full.insert(iso639_full.end(), {'a', 'b', 'c', i});
  // Each row gives a test name, the tag, the body, and the text expected back: the decoded fields,
  // or the error line when the length is refused. The bits can be traced by hand. 0xAF is 1 0101 1
  // 1 1: multiple frame rate 1, frame rate code 5, then a set bit 2 that means the short form and
  // so b_mpeg2=0, then two flags of 1. The Grid body 1E 00 43 83 splits into 14, 14 and 4 bits:
  // 1920, 1080 and 3.
  return {
      {"VStreamShortForm",
       0x02,
       {0x04},
       "b_multiple_frame_rate=0 i_frame_rate_code=0 b_mpeg2=0 b_constrained_parameter=0 b_still_picture=0"},
      {"VStreamShortFormFields",
       0x02,
       {0xAF},
       "b_multiple_frame_rate=1 i_frame_rate_code=5 b_mpeg2=0 b_constrained_parameter=1 b_still_picture=1"},
      {"VStreamLongForm",
       0x02,
       {0x00, 0x48, 0xFF},
       "b_multiple_frame_rate=0 i_frame_rate_code=0 b_mpeg2=1 b_constrained_parameter=0 b_still_picture=0 "
       "i_profile_level_indication=0x48 i_chroma_format=3 b_frame_rate_extension=1"},
      {"VStreamLongFormOneByte", 0x02, {0x00}, "libsectab error (dr_02 decoder): bad length (1)\n"},
      {"VStreamShortFormThreeBytes", 0x02, {0x04, 0x48, 0xFF}, "libsectab error (dr_02 decoder): bad length (3)\n"},
      {"VStreamEmpty", 0x02, {}, "libsectab error (dr_02 decoder): bad length (0)\n"},
      // Bits 3-0 (variable_rate_audio_indicator and reserved) are not kept.
      {"AStream", 0x03, {0xB0}, "b_free_format=1 i_id=0 i_layer=3"},
      {"AStreamLowBitsIgnored", 0x03, {0x4F}, "b_free_format=0 i_id=1 i_layer=0"},
      {"AStreamTwoBytes", 0x03, {0xB0, 0x00}, "libsectab error (dr_03 decoder): bad length (2)\n"},
      {"Hierarchy", 0x04, {0x03, 0x05, 0x02, 0x09}, "i_h_type=3 i_h_layer_index=5 i_h_embedded_layer=2 i_h_priority=9"},
      {"HierarchyReservedIgnored",
       0x04,
       {0xFF, 0xFF, 0xFF, 0xFF},
       "i_h_type=15 i_h_layer_index=63 i_h_embedded_layer=63 i_h_priority=63"},
      {"RegistrationFourBytes",
       0x05,
       {0x43, 0x55, 0x45, 0x49},
       "i_format_identifier=0x43554549 i_additional_length=0 i_additional_info=-"},
      {"RegistrationMaximum", 0x05, counting(255, 0x10),
       "i_format_identifier=0x10111213 i_additional_length=251 i_additional_info=" + hex(counting(251, 0x14))},
      {"RegistrationThreeBytes", 0x05, {0x43, 0x55, 0x45}, "libsectab error (dr_05 decoder): bad length (3)\n"},
      {"DSAlignment", 0x06, {0xA5}, "i_alignment_type=165"},
      {"GridAllOnes",
       0x07,
       {0xFF, 0xFF, 0xFF, 0xFF},
       "i_horizontal_size=16383 i_vertical_size=16383 i_pel_aspect_ratio=15"},
      {"GridEachFieldAlone",
       0x07,
       {0x00, 0x02, 0x00, 0x00},
       "i_horizontal_size=0 i_vertical_size=8192 i_pel_aspect_ratio=0"},
      {"Grid", 0x07, {0x1E, 0x00, 0x43, 0x83}, "i_horizontal_size=1920 i_vertical_size=1080 i_pel_aspect_ratio=3"},
      {"WindowAllOnes",
       0x08,
       {0xFF, 0xFF, 0xFF, 0xFF},
       "i_horizontal_offset=16383 i_vertical_offset=16383 i_window_priority=15"},
      {"WindowLowestHorizontalBit",
       0x08,
       {0x00, 0x04, 0x00, 0x10},
       "i_horizontal_offset=1 i_vertical_offset=1 i_window_priority=0"},
      {"CAReservedIgnored",
       0x09,
       {0x0B, 0x00, 0xFF, 0xFF},
       "i_ca_system_id=0xb00 i_ca_pid=0x1fff i_private_length=0 i_private_data=-"},
      {"CAWithPrivateData",
       0x09,
       {0x01, 0x00, 0xE6, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x42},
       "i_ca_system_id=0x100 i_ca_pid=0x601 i_private_length=5 i_private_data=DEADBEEF42"},
      {"CAMaximum", 0x09, counting(255, 0x00),
       "i_ca_system_id=0x1 i_ca_pid=0x203 i_private_length=251 i_private_data=" + hex(counting(251, 0x04))},
      {"CAThreeBytes", 0x09, {0x0B, 0x00, 0xFF}, "libsectab error (dr_09 decoder): bad length (3)\n"},
      {"ISO639Empty", 0x0a, {}, "libsectab error (dr_0a decoder): bad length (0)\n"},
      {"ISO639SixBytes", 0x0a, {'e', 'n', 'g', 0x00, 'f', 'r'}, "libsectab error (dr_0a decoder): bad length (6)\n"},
      {"ISO639TwoEntries",
       0x0a,
       {'e', 'n', 'g', 0x01, 'f', 'r', 'a', 0x03},
       "i_code_count=2 code=eng i_audio_type=1 code=fra i_audio_type=3"},
      {"ISO639SixtyThreeEntries", 0x0a, iso639_full, iso639_entries},
      {"SystemClock",
       0x0b,
       {0x9E, 0xC0},
       "b_external_clock_ref=1 i_clock_accuracy_integer=30 i_clock_accuracy_exponent=6"},
      {"SystemClockReservedIgnored",
       0x0b,
       {0x40, 0x1F},
       "b_external_clock_ref=0 i_clock_accuracy_integer=0 i_clock_accuracy_exponent=0"},
      {"MxBuffUtilization", 0x0c, {0x81, 0x23, 0x5F}, "b_mdv_valid=1 i_mx_delay_variation=291 i_mx_strategy=2"},
      {"MxBuffUtilizationMaximum",
       0x0c,
       {0x7F, 0xFF, 0xFF},
       "b_mdv_valid=0 i_mx_delay_variation=32767 i_mx_strategy=7"},
      // The four-byte form of later editions of ISO/IEC 13818-1 (LTW offset bounds) is not this one.
      {"MxBuffUtilizationFourBytes",
       0x0c,
       {0x80, 0x01, 0x80, 0x02},
       "libsectab error (dr_0c decoder): bad length (4)\n"},
      {"CopyrightTwoBytes", 0x0d, {0x00, 0x01}, "libsectab error (dr_0d decoder): bad length (2)\n"},
      {"Copyright",
       0x0d,
       {0x43, 0x4F, 0x50, 0x59, '1', '2'},
       "i_copyright_identifier=0x434f5059 i_additional_length=2 i_additional_info=3132"},
      {"CopyrightMaximum", 0x0d, counting(255, 0x80),
       "i_copyright_identifier=0x80818283 i_additional_length=251 i_additional_info=" + hex(counting(251, 0x84))},
      {"MaxBitrateAllOnes", 0x0e, {0xFF, 0xFF, 0xFF}, "i_max_bitrate=4194303"},
      {"MaxBitrate", 0x0e, {0x00, 0x92, 0x7C}, "i_max_bitrate=37500"},
      {"MaxBitrateFourBytes", 0x0e, {0xFF, 0xFF, 0xFF, 0xFF}, "libsectab error (dr_0e decoder): bad length (4)\n"},
      {"PrivateDataByteOrder", 0x0f, {0x12, 0x34, 0x56, 0x78}, "i_private_data=0x12345678"},
      {"PrivateDataThreeBytes", 0x0f, {0x12, 0x34, 0x56}, "libsectab error (dr_0f decoder): bad length (3)\n"},
  };
}

// Has no state of its own: it only gives the decoding tests a suite name and their parameter type.
class KnownBody : public testing::TestWithParam<DecodeCase> {};

TEST_P(KnownBody, Decodes) {
  expect_decodes(GetParam());
}

// The list is evaluated when gtest registers the tests, before any of them runs. gtest needs the
// name of each case to be unique within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mpeg2, KnownBody, testing::ValuesIn(decode_cases()), case_name<DecodeCase>);

// ---- generating ------------------------------------------------------------------------------------

// Records are built field by field, starting from all bits set where that shows a generator writing
// only the low bits of a wider value.

std::vector<GenerateCase> generate_cases() {
  // Each row holds a test name, a lambda that fills a record and calls its generator, the tag, and
  // the body bytes expected. The lambdas are only stored here, so building the list generates
  // nothing.
  return {
      {"VStreamZerosShortForm",
       [] {
         // With b_mpeg2 at zero the body is one byte, and bit 2 is set to mark the short form:
         // 0x04.
         auto r = zeroed<sectab_vstream_dr_t>();
         return sectab_GenVStreamDr(&r, 0);
       },
       0x02,
       {0x04}},
      {"VStreamZerosLongForm",
       [] {
         auto r = zeroed<sectab_vstream_dr_t>();
         // This flag alone selects the long form: bit 2 of the first byte is cleared and two bytes
         // follow. The last one is 0x1F because its five reserved bits are sent as ones.
         r.b_mpeg2 = 1;
         return sectab_GenVStreamDr(&r, 0);
       },
       0x02,
       {0x00, 0x00, 0x1F}},
      {"VStreamFlagsAnyNonZero",
       [] {
         auto r = zeroed<sectab_vstream_dr_t>();
         // The flags hold 2, -1, 4, 8 and 16. All but -1 have their lowest bit clear, so a
         // generator that masked with 1 instead of testing for non-zero would send 0 for them. The
         // first byte is 1 0011 0 1 1, or 0x9B, and the last is 10 1 11111, or 0xBF.
         r.b_multiple_frame_rate = 2;
         r.i_frame_rate_code = 0xF3; // low four bits only
         r.b_mpeg2 = -1;
         r.b_constrained_parameter = 4;
         r.b_still_picture = 8;
         r.i_profile_level_indication = 0x85;
         r.i_chroma_format = 0xFE; // low two bits only
         r.b_frame_rate_extension = 16;
         return sectab_GenVStreamDr(&r, 0);
       },
       0x02,
       {0x9B, 0x85, 0xBF}},
      {"AStreamZeros",
       [] {
         // The four low bits, which the decoder drops, are written as ones, hence 0x0F for a
         // record of zeros.
         auto r = zeroed<sectab_astream_dr_t>();
         return sectab_GenAStreamDr(&r, 0);
       },
       0x03,
       {0x0F}},
      {"AStreamLowBitsOnly",
       [] {
         auto r = zeroed<sectab_astream_dr_t>();
         // Any non-zero value sends the flag as 1, so the byte is 1 0 01 1111, or 0x9F.
         r.b_free_format = 3;
         r.i_id = 0xFE;    // low bit only: 0
         r.i_layer = 0xFD; // low two bits only: 1
         return sectab_GenAStreamDr(&r, 0);
       },
       0x03,
       {0x9F}},
      {"HierarchyZeros",
       [] {
         // The reserved bits are ones: four in the first byte, two at the top of each of the
         // others.
         auto r = zeroed<sectab_hierarchy_dr_t>();
         return sectab_GenHierarchyDr(&r, 0);
       },
       0x04,
       {0xF0, 0xC0, 0xC0, 0xC0}},
      {"HierarchyLowBitsOnly",
       [] {
         // Every value has bits set above its field, which must not change the result: 0x13 keeps
         // four bits and gives 3, while 0x45, 0x82 and 0xC9 keep six and give 5, 2 and 9. The
         // reserved ones are then added on top.
         sectab_hierarchy_dr_t r{0x13, 0x45, 0x82, 0xC9};
         return sectab_GenHierarchyDr(&r, 0);
       },
       0x04,
       {0xF3, 0xC5, 0xC2, 0xC9}},
      {"RegistrationNoInfo",
       [] {
         auto r = zeroed<sectab_registration_dr_t>();
         r.i_format_identifier = 0x43554549;
         r.i_additional_info[0] = 0xAA; // beyond the length: not sent
         return sectab_GenRegistrationDr(&r, 0);
       },
       0x05,
       {0x43, 0x55, 0x45, 0x49}},
      {"RegistrationFullArray",
       [] {
         auto r = zeroed<sectab_registration_dr_t>();
         // The identifier is bytes 1 to 4 and the information goes on from 5 to 255, so the whole
         // body is one run of counting bytes and a lost or shifted byte shows at once.
         r.i_format_identifier = 0x01020304;
         r.i_additional_length = 251;
         for (size_t i = 0; i < 251; ++i) r.i_additional_info[i] = static_cast<uint8_t>(i + 5);
         return sectab_GenRegistrationDr(&r, 0);
       },
       0x05, counting(255, 0x01)},
      {"DSAlignment",
       [] {
         sectab_ds_alignment_dr_t r{0xA5};
         return sectab_GenDSAlignmentDr(&r, 0);
       },
       0x06,
       {0xA5}},
      {"GridMaximum",
       [] {
         // The fields take 14, 14 and 4 bits and fill the four bytes with no reserved bits, so the
         // largest values give all ones.
         sectab_target_bg_grid_dr_t r{16383, 16383, 15};
         return sectab_GenTargetBgGridDr(&r, 0);
       },
       0x07,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"GridLowBitsOnly",
       [] {
         // The bits above each field are set on purpose. If they were not masked off, those of the
         // vertical size would spill into the horizontal size, and those of the aspect ratio into
         // the vertical size.
         sectab_target_bg_grid_dr_t r{0xC000 | 1920, 0xC000 | 1080, 0xF0 | 3};
         return sectab_GenTargetBgGridDr(&r, 0);
       },
       0x07,
       {0x1E, 0x00, 0x43, 0x83}},
      {"WindowMaximum",
       [] {
         sectab_vwindow_dr_t r{16383, 16383, 15};
         return sectab_GenVWindowDr(&r, 0);
       },
       0x08,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"WindowEachField",
       [] {
         // 100 shifted left by 18 is 0x01900000, 50 shifted left by 4 is 0x320, and 7 fills the
         // low four bits: 0x01900327.
         sectab_vwindow_dr_t r{100, 50, 7};
         return sectab_GenVWindowDr(&r, 0);
       },
       0x08,
       {0x01, 0x90, 0x03, 0x27}},
      {"CAPid0100",
       [] {
         auto r = zeroed<sectab_ca_dr_t>();
         r.i_ca_system_id = 0x0B00;
         // The three reserved bits above the 13-bit PID are sent as ones, so 0x0100 becomes E1 00.
         r.i_ca_pid = 0x0100;
         return sectab_GenCADr(&r, 0);
       },
       0x09,
       {0x0B, 0x00, 0xE1, 0x00}},
      {"CAPidLow13BitsOnly",
       [] {
         auto r = zeroed<sectab_ca_dr_t>();
         r.i_ca_system_id = 0x1234;
         // The PID is cut to 0x1FFF and the reserved ones fill the top again, hence FF FF. The
         // private length is not a byte of the body; the two private bytes follow the PID
         // directly.
         r.i_ca_pid = 0xFFFF;
         r.i_private_length = 2;
         r.i_private_data[0] = 0xDE;
         r.i_private_data[1] = 0xAD;
         return sectab_GenCADr(&r, 0);
       },
       0x09,
       {0x12, 0x34, 0xFF, 0xFF, 0xDE, 0xAD}},
      {"CAFullArray",
       [] {
         auto r = zeroed<sectab_ca_dr_t>();
         r.i_ca_system_id = 0x0001;
         r.i_ca_pid = 0x0203;
         r.i_private_length = 251;
         // The private bytes run from 4 to 254. The expected body cannot be a single counting run,
         // because the reserved bits turn the third byte from 0x02 into 0xE2.
         for (size_t i = 0; i < 251; ++i) r.i_private_data[i] = static_cast<uint8_t>(i + 4);
         return sectab_GenCADr(&r, 0);
       },
       0x09, concat({{0x00, 0x01, 0xE2, 0x03}, counting(251, 0x04)})},
      {"ISO639NoEntry",
       [] {
         // No entries is a valid record for the generator and gives an empty body, although the
         // decoder refuses a body of length 0 (ISO639Empty above).
         auto r = zeroed<sectab_iso639_dr_t>();
         return sectab_GenISO639Dr(&r, 0);
       },
       0x0a,
       {}},
      {"ISO639TwoEntriesInOrder",
       [] {
         auto r = zeroed<sectab_iso639_dr_t>();
         r.i_code_count = 2;
         r.code[0] = {{'d', 'e', 'u'}, 0x00};
         r.code[1] = {{'q', 'a', 'a'}, 0x03};
         r.code[2] = {{'x', 'x', 'x'}, 0x09}; // beyond the count: not sent
         return sectab_GenISO639Dr(&r, 0);
       },
       0x0a,
       {'d', 'e', 'u', 0x00, 'q', 'a', 'a', 0x03}},
      {"ISO639SixtyThreeEntries",
       [] {
         auto r = zeroed<sectab_iso639_dr_t>();
         r.i_code_count = 63;
         for (uint8_t i = 0; i < 63; ++i) r.code[i] = {{'a', 'b', 'c'}, i};
         return sectab_GenISO639Dr(&r, 0);
       },
       0x0a,
       [] {
         // Built apart from the record, so the expected bytes do not depend on the layout of the
         // entry struct.
         std::vector<uint8_t> v;
         for (uint8_t i = 0; i < 63; ++i) v.insert(v.end(), {'a', 'b', 'c', i});
         return v;
       }()},
      {"SystemClockZeros",
       [] {
         // Bit 6 of the first byte and the low five bits of the second are reserved and sent as
         // ones.
         auto r = zeroed<sectab_system_clock_dr_t>();
         return sectab_GenSystemClockDr(&r, 0);
       },
       0x0b,
       {0x40, 0x1F}},
      {"SystemClockLowBitsOnly",
       [] {
         // 5 counts as a set flag, 0xFF keeps six bits and 0xF9 keeps three, which leaves 1: the
         // bytes are 1 1 111111 and 001 11111.
         sectab_system_clock_dr_t r{5, 0xFF, 0xF9};
         return sectab_GenSystemClockDr(&r, 0);
       },
       0x0b,
       {0xFF, 0x3F}},
      {"MxBuffUtilizationZeros",
       [] {
         auto r = zeroed<sectab_mx_buff_utilization_dr_t>();
         return sectab_GenMxBuffUtilizationDr(&r, 0);
       },
       0x0c,
       {0x00, 0x00, 0x1F}},
      {"MxBuffUtilizationLowBitsOnly",
       [] {
         // The delay variation keeps 15 bits, so its top bit cannot disturb the flag beside it.
         // 0xFA keeps three bits, 2, and gives 010 11111, or 0x5F.
         sectab_mx_buff_utilization_dr_t r{9, 0xFFFF, 0xFA};
         return sectab_GenMxBuffUtilizationDr(&r, 0);
       },
       0x0c,
       {0xFF, 0xFF, 0x5F}},
      {"CopyrightWithInfo",
       [] {
         auto r = zeroed<sectab_copyright_dr_t>();
         r.i_copyright_identifier = 0x00000001;
         r.i_additional_length = 3;
         // Copies the three letters without the terminating zero; the length above decides how
         // many are sent.
         std::memcpy(r.i_additional_info, "abc", 3);
         return sectab_GenCopyrightDr(&r, 0);
       },
       0x0d,
       {0x00, 0x00, 0x00, 0x01, 'a', 'b', 'c'}},
      {"MaxBitrateZeros",
       [] {
         auto r = zeroed<sectab_max_bitrate_dr_t>();
         return sectab_GenMaxBitrateDr(&r, 0);
       },
       0x0e,
       {0xC0, 0x00, 0x00}},
      {"MaxBitrateHighBitsNotSent",
       [] {
         // The field has 22 bits. The ten bits above it are set here and must be dropped; the C0
         // in the first byte comes from the two reserved bits, and 37500 is 0x00927C.
         sectab_max_bitrate_dr_t r{0xFFC00000U | 37500U};
         return sectab_GenMaxBitrateDr(&r, 0);
       },
       0x0e,
       {0xC0, 0x92, 0x7C}},
      {"PrivateDataByteOrder",
       [] {
         sectab_private_data_dr_t r{0x12345678};
         return sectab_GenPrivateDataDr(&r, 0);
       },
       0x0f,
       {0x12, 0x34, 0x56, 0x78}},
  };
}

// The counterpart of KnownBody for generators, a separate fixture because its parameter is another
// type.
class GeneratedBody : public testing::TestWithParam<GenerateCase> {};

TEST_P(GeneratedBody, IsByteExact) {
  expect_generates(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Mpeg2, GeneratedBody, testing::ValuesIn(generate_cases()), case_name<GenerateCase>);

// ---- records that do not fit -----------------------------------------------------------------------

// A count or length beyond its array would make a body over 255 bytes: the length byte would wrap
// and the bytes would come from past the array. The generator refuses such a record with null and
// no message (the sanitizer build shows that nothing is read past the record).
struct Oversized {
  const char* name;
  // Builds a record with the given count or length and returns what the generator makes of it, so
  // one test can try every value.
  std::function<sectab_descriptor_t*(uint8_t count)> generate;
  // The last count that fits. The test starts from it, so both sides of the limit are checked.
  uint8_t largest_accepted;
  // The descriptor length at that count: four fixed bytes and 251 more make 255, while 63 entries
  // of four bytes make 252.
  uint8_t length_at_largest;
};
// Printed by its name: gtest would show the raw bytes of the struct, padding included.
inline void PrintTo(const Oversized& c, std::ostream* os) {
  *os << c.name;
}

// In each row only the count or length is set in a zeroed record, so a refusal can come from
// nothing else. The generators get 1 as their second argument here, and the test then expects
// p_decoded to be set.
std::vector<Oversized> oversized_cases() {
  return {
      {"Registration",
       [](uint8_t n) {
         auto r = zeroed<sectab_registration_dr_t>();
         r.i_additional_length = n;
         return sectab_GenRegistrationDr(&r, 1);
       },
       251, 255},
      {"CA",
       [](uint8_t n) {
         auto r = zeroed<sectab_ca_dr_t>();
         r.i_private_length = n;
         return sectab_GenCADr(&r, 1);
       },
       251, 255},
      {"ISO639",
       [](uint8_t n) {
         auto r = zeroed<sectab_iso639_dr_t>();
         // 64 entries would need 256 bytes, which is 0 in a length byte.
         r.i_code_count = n;
         return sectab_GenISO639Dr(&r, 1);
       },
       63, 252},
      {"Copyright",
       [](uint8_t n) {
         auto r = zeroed<sectab_copyright_dr_t>();
         r.i_additional_length = n;
         return sectab_GenCopyrightDr(&r, 1);
       },
       251, 255},
  };
}

class OversizedRecord : public testing::TestWithParam<Oversized> {};

TEST_P(OversizedRecord, IsRefusedAboveCapacity) {
  const Oversized& k = GetParam();
  // The counter is wider than the count it stands for: a uint8_t would wrap from 255 to 0 and the
  // loop would never end.
  for (unsigned n = k.largest_accepted; n <= 255; ++n) {
    SCOPED_TRACE(n);
    // A new capture for each pass, opened before the generator runs, so a message is reported
    // against the count that caused it.
    StderrCapture cap;
    sectab_descriptor_t* d = k.generate(static_cast<uint8_t>(n));
    EXPECT_EQ(cap.text(), "");
    if (n == k.largest_accepted) {
      // An ASSERT leaves the test on failure, so the fields below are not read through a null
      // pointer.
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->i_length, k.length_at_largest);
      EXPECT_NE(d->p_decoded, nullptr);
    } else {
      EXPECT_EQ(d, nullptr);
    }
    // Frees the accepted descriptor within its own pass; for refused counts the pointer passed is
    // null.
    sectab_DeleteDescriptors(d);
  }
}

INSTANTIATE_TEST_SUITE_P(Mpeg2, OversizedRecord, testing::ValuesIn(oversized_cases()), case_name<Oversized>);

} // namespace
