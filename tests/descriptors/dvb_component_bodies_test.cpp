// Known bodies of the VBI data (0x45), teletext (0x56, and VBI teletext 0x46), local time offset
// (0x58), subtitling (0x59), PDC (0x69) and cue identifier (0x8a) descriptors: what each decodes to
// or the exact line it makes the decoder write, the VBI data and subtitling bodies beyond what the
// record holds, the exact bytes each generator writes, the records beyond the generators' limits,
// and the order in which the decoders test the length and allocate.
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

// ---- decoding ----------------------------------------------------------------------------------

// A local time offset entry: France region 3, -01:30 from 2024-03-31 01:00:00, then -02:30.
const Bytes kOffsetEntry{'F', 'R', 'A', 0x0F, 0x01, 0x30, 0xEB, 0xF0, 0x01, 0x00, 0x00, 0x02, 0x30};
const std::string kOffsetFields = "country=FRA i_country_region_id=3 i_local_time_offset_polarity=1 "
                                  "i_local_time_offset=0x130 i_time_of_change=0xebf0010000 i_next_time_offset=0x230";

// An English subtitle entry of type `type`, composition page `page`, ancillary page `page` + 1.
Bytes subtitle(uint8_t type, uint16_t page) {
  const auto ancillary = static_cast<uint16_t>(page + 1);
  return {'e',
          'n',
          'g',
          type,
          static_cast<uint8_t>(page >> 8),
          static_cast<uint8_t>(page),
          static_cast<uint8_t>(ancillary >> 8),
          static_cast<uint8_t>(ancillary)};
}

std::string subtitle_fields(size_t count) {
  std::string s = "i_subtitles_number=" + std::to_string(count);
  for (size_t k = 0; k < count; ++k)
    s += " language=eng i_subtitling_type=0x10 i_composition_page_id=" + std::to_string(k) +
         " i_ancillary_page_id=" + std::to_string(k + 1);
  return s;
}

// `count` English subtitles of type 0x10, entry k on composition page k.
Bytes subtitles(size_t count) {
  Bytes out;
  for (size_t k = 0; k < count; ++k) {
    const Bytes e = subtitle(0x10, static_cast<uint16_t>(k));
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

std::vector<DecodeCase> decode_cases() {
  // 127 services without line bytes fill 254 bytes; the first 85 are kept.
  std::string most_services = "i_services_number=85";
  for (int k = 0; k < 85; ++k) most_services += " i_data_service_id=" + std::to_string(k) + " i_lines=0";
  Bytes services_without_lines;
  for (uint8_t k = 0; k < 127; ++k) services_without_lines.insert(services_without_lines.end(), {k, 0x00});
  // One service of 253 line bytes, every parity and offset.
  std::string longest_service = "i_services_number=1 i_data_service_id=1 i_lines=253";
  for (int j = 0; j < 253; ++j)
    longest_service += " i_parity=" + std::to_string((j >> 5) & 1) + " i_line_offset=" + std::to_string(j & 0x1F);
  // 51 pages: the most a body holds.
  const Bytes pages51 = times(51, {'d', 'e', 'u', 0xFF, 0x99});
  std::string most_pages = "i_pages_number=51";
  for (int k = 0; k < 51; ++k)
    most_pages += " language=deu i_teletext_type=31 i_teletext_magazine_number=7 i_teletext_page_number=0x99";
  std::string most_offsets = "i_local_time_offsets_number=19";
  for (int k = 0; k < 19; ++k) most_offsets += " " + kOffsetFields;
  return {
      {"VbiDataParityAndOffset",
       0x45,
       {0x05, 0x01, 0x2A},
       "i_services_number=1 i_data_service_id=5 i_lines=1 i_parity=1 i_line_offset=10"},
      // Bits 7-6 of a line byte are reserved.
      {"VbiDataReservedBitsIgnored",
       0x45,
       {0x01, 0x02, 0xC0, 0x3F},
       "i_services_number=1 i_data_service_id=1 i_lines=2 i_parity=0 i_line_offset=0 i_parity=1 i_line_offset=31"},
      // The line bytes of a service outside 1 to 7 are reserved: counted, not decoded.
      {"VbiDataReservedService", 0x45, {0x10, 0x02, 0xAB, 0xCD}, "i_services_number=1 i_data_service_id=16 i_lines=2"},
      {"VbiDataServiceWithoutLines",
       0x45,
       {0x01, 0x00, 0x04, 0x01, 0xF6},
       "i_services_number=2 i_data_service_id=1 i_lines=0 i_data_service_id=4 i_lines=1 i_parity=1 "
       "i_line_offset=22"},
      {"VbiDataLongestService", 0x45, concat({{0x01, 253}, counting(253, 0x00)}), longest_service},
      {"VbiDataMostServicesKept", 0x45, services_without_lines, most_services},
      {"VbiDataEmpty", 0x45, {}, line("dr_45", "bad length (0)")},
      {"VbiDataLengthTwo", 0x45, {0x05, 0x00}, line("dr_45", "bad length (2)")},
      // Bodies that their own lengths contradict.
      {"VbiDataLinesPastBody", 0x45, {0x01, 0x03, 0xE7}, line("dr_45", "bad length (3)")},
      {"VbiDataLastLinesPastBody", 0x45, {0x01, 0x01, 0xE7, 0x04, 0x02, 0xF6}, line("dr_45", "bad length (6)")},
      {"VbiDataByteLeftOver", 0x45, {0x01, 0x01, 0xE7, 0x04}, line("dr_45", "bad length (4)")},
      {"VbiDataAllOnes", 0x45, Bytes(255, 0xFF), line("dr_45", "bad length (255)")},
      // Page 100 (magazine 1, page 0x00) of type 1 and page 888 (magazine 0, page 0x88) of type 2.
      {"TeletextTwoPages",
       0x56,
       {'e', 'n', 'g', 0x09, 0x00, 'f', 'r', 'a', 0x10, 0x88},
       "i_pages_number=2 language=eng i_teletext_type=1 i_teletext_magazine_number=1 i_teletext_page_number=0x0 "
       "language=fra i_teletext_type=2 i_teletext_magazine_number=0 i_teletext_page_number=0x88"},
      {"VbiTeletextTwoPages",
       0x46,
       {'e', 'n', 'g', 0x09, 0x00, 'f', 'r', 'a', 0x10, 0x88},
       "i_pages_number=2 language=eng i_teletext_type=1 i_teletext_magazine_number=1 i_teletext_page_number=0x0 "
       "language=fra i_teletext_type=2 i_teletext_magazine_number=0 i_teletext_page_number=0x88"},
      {"TeletextMostPages", 0x56, pages51, most_pages},
      {"TeletextEmpty", 0x56, {}, line("dr_46/dr_56", "bad length (0)")},
      {"VbiTeletextLengthTwo", 0x46, {'e', 'n'}, line("dr_46/dr_56", "bad length (2)")},
      {"TeletextLengthSeven",
       0x56,
       {'e', 'n', 'g', 0x09, 0x00, 'f', 'r'},
       line("dr_46/dr_56", "length not multiple of 5(7)")},
      {"VbiTeletextLengthThree", 0x46, {'e', 'n', 'g'}, line("dr_46/dr_56", "length not multiple of 5(3)")},
      {"LocalTimeOffsetEmpty", 0x58, {}, "i_local_time_offsets_number=0"},
      {"LocalTimeOffsetTwelveBytes", 0x58, Bytes(kOffsetEntry.begin(), kOffsetEntry.end() - 1),
       "i_local_time_offsets_number=0"},
      {"LocalTimeOffsetOne", 0x58, kOffsetEntry, "i_local_time_offsets_number=1 " + kOffsetFields},
      // 27 bytes: two entries, the last byte ignored.
      {"LocalTimeOffsetTwentySevenBytes", 0x58, concat({kOffsetEntry, kOffsetEntry, {0xEE}}),
       "i_local_time_offsets_number=2 " + kOffsetFields + " " + kOffsetFields},
      // The five time_of_change bytes, first byte highest; reserved bit 1 of byte 3 ignored.
      {"LocalTimeOffsetTimeOfChange",
       0x58,
       {'G', 'B', 'R', 0xFD, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x42, 0x01, 0x00},
       "i_local_time_offsets_number=1 country=GBR i_country_region_id=63 i_local_time_offset_polarity=1 "
       "i_local_time_offset=0x0 i_time_of_change=0xdeadbeef42 i_next_time_offset=0x100"},
      {"LocalTimeOffsetMostEntries", 0x58, concat({times(19, kOffsetEntry), Bytes(8, 0xEE)}), most_offsets},
      {"SubtitlingOne", 0x59, subtitle(0x10, 0x0102),
       "i_subtitles_number=1 language=eng i_subtitling_type=0x10 i_composition_page_id=258 i_ancillary_page_id=259"},
      {"SubtitlingTwenty", 0x59, subtitles(20), subtitle_fields(20)},
      // 21 to 31 entries: the first 20 are kept.
      {"SubtitlingTwentyOneKeepsTwenty", 0x59, subtitles(21), subtitle_fields(20)},
      {"SubtitlingThirtyOneKeepsTwenty", 0x59, subtitles(31), subtitle_fields(20)},
      {"SubtitlingEmpty", 0x59, {}, line("dr_59", "bad length (0)")},
      {"SubtitlingTwoBytes", 0x59, {'e', 'n'}, line("dr_59", "bad length (2)")},
      {"SubtitlingTwelveBytes", 0x59, concat({subtitle(0x10, 1), {'f', 'r', 'a', 0x10}}),
       line("dr_59", "length not multiple of 8 (12)")},
      {"SubtitlingThreeBytes", 0x59, {'e', 'n', 'g'}, line("dr_59", "length not multiple of 8 (3)")},
      // Day 25, month 12, hour 20, minute 15.
      {"PDC", 0x69, {0xFC, 0xE5, 0x0F}, "day=25 month=12 hour=20 minute=15"},
      {"PDCReservedBitsIgnored", 0x69, {0x0C, 0xE5, 0x0F}, "day=25 month=12 hour=20 minute=15"},
      {"PDCLargest", 0x69, {0xFF, 0xFF, 0xFF}, "day=31 month=15 hour=31 minute=63"},
      {"PDCTwoBytes", 0x69, {0xFC, 0xE5}, line("dr_69", "bad length (2)")},
      {"PDCFourBytes", 0x69, {0xFC, 0xE5, 0x0F, 0x00}, line("dr_69", "bad length (4)")},
      {"CueIdentifier", 0x8a, {0x02}, "i_cue_stream_type=2"},
      {"CueIdentifierEmpty", 0x8a, {}, line("dr_8a", "bad length (0)")},
      {"CueIdentifierTwoBytes", 0x8a, {0x02, 0x00}, line("dr_8a", "bad length (2)")},
  };
}

class ComponentKnownBody : public testing::TestWithParam<DecodeCase> {};

TEST_P(ComponentKnownBody, Decodes) {
  expect_decodes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, ComponentKnownBody, testing::ValuesIn(decode_cases()), case_name<DecodeCase>);

// The teletext decoder names both tags, differently in its bad tag line.
TEST(TeletextTags, OtherTagLineNamesBothTags) {
  Descriptor raw(0x45, {'e', 'n', 'g', 0x09, 0x00});
  StderrCapture cap;
  EXPECT_EQ(sectab_DecodeTeletextDr(raw.d), nullptr);
  EXPECT_EQ(cap.text(), "libsectab error (dr_46/56 decoder): bad tag (0x45)\n");
}

// A VBI teletext descriptor generated back is a teletext descriptor with the same body.
TEST(TeletextTags, VbiTeletextGeneratesAsTeletext) {
  const Bytes body{'e', 'n', 'g', 0x09, 0x00, 'n', 'o', 'r', 0x10, 0x01};
  Descriptor raw(0x46, body);
  const sectab_teletext_dr_t* r = sectab_DecodeTeletextDr(raw.d);
  ASSERT_NE(r, nullptr);
  for (const int duplicate : {0, 1}) {
    Descriptor gen(sectab_GenTeletextDr(r, duplicate));
    ASSERT_NE(gen.d, nullptr);
    EXPECT_EQ(gen.d->i_tag, 0x56);
    EXPECT_EQ(hex(body_of(*gen.d)), hex(body));
  }
}

// ---- the order of the tests ----------------------------------------------------------------------

// The VBI data, teletext and PDC decoders test the length before they allocate: a refused body
// asks for no memory and gets its own line when memory runs out. The subtitling and cue identifier
// decoders allocate first: the same body then reports the memory.
TEST(ComponentDecodeOrder, LengthAgainstAllocation) {
  const struct {
    uint8_t tag;
    Bytes body;
    const char* component;
    const char* refusal; // null when the allocation comes first
  } cases[] = {
      {0x45, {0x01, 0x00}, "dr_45", "bad length (2)"},
      {0x45, {0x01, 0x05, 0x00}, "dr_45", "bad length (3)"},
      {0x56, {0x00, 0x00, 0x00, 0x00}, "dr_46/dr_56", "length not multiple of 5(4)"},
      {0x46, {}, "dr_46/dr_56", "bad length (0)"},
      {0x69, {0xFC}, "dr_69", "bad length (1)"},
      {0x59, {0x00, 0x00, 0x00}, "dr_59", nullptr},
      {0x59, {}, "dr_59", nullptr},
      {0x8a, {}, "dr_8a", nullptr},
  };
  for (const auto& k : cases) {
    const Codec* c = find_codec(k.tag);
    ASSERT_NE(c, nullptr);
    SCOPED_TRACE(testing::Message() << k.component << ", length " << k.body.size());
    Descriptor raw(k.tag, k.body);
    StderrCapture cap;
    const AllocFailure fail(1, true);
    EXPECT_EQ(c->decode(raw.d), nullptr);
    if (k.refusal != nullptr) {
      EXPECT_EQ(fail.requested(), 0U);
      EXPECT_EQ(cap.text(), line(k.component, k.refusal));
    } else {
      EXPECT_EQ(fail.failed(), 1U);
      EXPECT_EQ(cap.text(), line(k.component, "out of memory"));
    }
    EXPECT_EQ(raw.d->p_decoded, nullptr);
  }
}

// ---- generating ----------------------------------------------------------------------------------

sectab_vbi_dr_t* vbi_record() {
  // The record is large (85 services of 255 line entries): kept static, set up by each case.
  static sectab_vbi_dr_t r;
  std::memset(&r, 0, sizeof r);
  return &r;
}

// A local time offset descriptor of the one entry `e`.
sectab_descriptor_t* one_offset(const sectab_local_time_offset_t& e) {
  auto r = zeroed<sectab_local_time_offset_dr_t>();
  r.i_local_time_offsets_number = 1;
  r.p_local_time_offset[0] = e;
  return sectab_GenLocalTimeOffsetDr(&r, 0);
}

std::vector<GenerateCase> generate_cases() {
  return {
      {"VbiDataParityAndOffset",
       [] {
         sectab_vbi_dr_t* r = vbi_record();
         r->i_services_number = 1;
         r->p_services[0].i_data_service_id = 5;
         r->p_services[0].i_lines = 1;
         r->p_services[0].p_lines[0] = {1, 10};
         return sectab_GenVBIDataDr(r, 0);
       },
       0x45,
       {0x05, 0x01, 0xEA}},
      // Line bytes of a service outside 1 to 7 are written as 0xFF, whatever the entries hold.
      {"VbiDataReservedService",
       [] {
         sectab_vbi_dr_t* r = vbi_record();
         r->i_services_number = 1;
         r->p_services[0].i_data_service_id = 0x10;
         r->p_services[0].i_lines = 2;
         return sectab_GenVBIDataDr(r, 0);
       },
       0x45,
       {0x10, 0x02, 0xFF, 0xFF}},
      // The low bit of the parity and the low five bits of the offset; reserved bits set.
      {"VbiDataWideValuesCut",
       [] {
         sectab_vbi_dr_t* r = vbi_record();
         r->i_services_number = 2;
         r->p_services[0].i_data_service_id = 1;
         r->p_services[0].i_lines = 2;
         r->p_services[0].p_lines[0] = {0x02, 0x20};
         r->p_services[0].p_lines[1] = {0x03, 0xFF};
         r->p_services[1].i_data_service_id = 7;
         r->p_services[1].i_lines = 0;
         return sectab_GenVBIDataDr(r, 0);
       },
       0x45,
       {0x01, 0x02, 0xC0, 0xFF, 0x07, 0x00}},
      // A record of no service gives an empty body, which the decoder refuses as any body of 2 bytes
      // or less: the generator writes what the record holds.
      {"VbiDataNoService", [] { return sectab_GenVBIDataDr(vbi_record(), 0); }, 0x45, {}},
      {"TeletextTwoPages",
       [] {
         auto r = zeroed<sectab_teletext_dr_t>();
         r.i_pages_number = 2;
         r.p_pages[0] = {{'e', 'n', 'g'}, 1, 1, 0x00};
         r.p_pages[1] = {{'f', 'r', 'a'}, 2, 0, 0x88};
         r.p_pages[2] = {{'x', 'x', 'x'}, 3, 3, 0x33}; // beyond the count: not sent
         return sectab_GenTeletextDr(&r, 0);
       },
       0x56,
       {'e', 'n', 'g', 0x09, 0x00, 'f', 'r', 'a', 0x10, 0x88}},
      {"TeletextWideValuesCut",
       [] {
         auto r = zeroed<sectab_teletext_dr_t>();
         r.i_pages_number = 1;
         r.p_pages[0] = {{'d', 'e', 'u'}, 0xE1, 0xFA, 0x99};
         return sectab_GenTeletextDr(&r, 0);
       },
       0x56,
       {'d', 'e', 'u', 0x0A, 0x99}},
      // Entry byte 3: region id in bits 7-2, the reserved bit 1 set, the polarity in bit 0.
      {"LocalTimeOffsetPolarityOne",
       [] {
         return one_offset({{'F', 'R', 'A'}, 0, 1, 0x0130, 0xEBF0010000, 0x0230});
       },
       0x58,
       {'F', 'R', 'A', 0x03, 0x01, 0x30, 0xEB, 0xF0, 0x01, 0x00, 0x00, 0x02, 0x30}},
      {"LocalTimeOffsetPolarityZero",
       [] {
         return one_offset({{'G', 'B', 'R'}, 0, 0, 0x0000, 0xEBF0010000, 0x0100});
       },
       0x58,
       {'G', 'B', 'R', 0x02, 0x00, 0x00, 0xEB, 0xF0, 0x01, 0x00, 0x00, 0x01, 0x00}},
      // The low six bits of the region, the low bit of the polarity, bits 39-0 of the time of change.
      {"LocalTimeOffsetWideValuesCut",
       [] {
         return one_offset({{'G', 'B', 'R'}, 0xC5, 0xFE, 0x1234, 0xFFFFFFDEADBEEF42, 0x5678});
       },
       0x58,
       {'G', 'B', 'R', 0x16, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF, 0x42, 0x56, 0x78}},
      {"LocalTimeOffsetNone",
       [] {
         const auto r = zeroed<sectab_local_time_offset_dr_t>();
         return sectab_GenLocalTimeOffsetDr(&r, 0);
       },
       0x58,
       {}},
      // Page ids whole, high byte first: 255 gives 00 FF, 256 gives 01 00.
      {"SubtitlingPageIds",
       [] {
         auto r = zeroed<sectab_subtitling_dr_t>();
         r.i_subtitles_number = 2;
         r.p_subtitle[0] = {{'e', 'n', 'g'}, 0x10, 255, 256};
         r.p_subtitle[1] = {{'f', 'i', 'n'}, 0x14, 0xFFFF, 0};
         return sectab_GenSubtitlingDr(&r, 0);
       },
       0x59,
       {'e', 'n', 'g', 0x10, 0x00, 0xFF, 0x01, 0x00, 'f', 'i', 'n', 0x14, 0xFF, 0xFF, 0x00, 0x00}},
      {"PDC",
       [] {
         const sectab_PDC_dr_t r{{25, 12, 20, 15}};
         return sectab_GenPDCDr(&r, 0);
       },
       0x69,
       {0xFC, 0xE5, 0x0F}},
      {"PDCLargest",
       [] {
         const sectab_PDC_dr_t r{{31, 15, 31, 63}};
         return sectab_GenPDCDr(&r, 0);
       },
       0x69,
       {0xFF, 0xFF, 0xFF}},
      // A value too wide for its field is cut to it: month 16 does not set the low bit of the day,
      // hour 32 the high bit of the month, minute 64 the low bit of the hour, day 32 a reserved bit.
      {"PDCWideValuesCut",
       [] {
         const sectab_PDC_dr_t r{{32, 16, 32, 64}};
         return sectab_GenPDCDr(&r, 0);
       },
       0x69,
       {0xF0, 0x00, 0x00}},
      {"PDCWideValuesKeepTheirLowBits",
       [] {
         const sectab_PDC_dr_t r{{0xE1, 0xF2, 0xE3, 0xC4}};
         return sectab_GenPDCDr(&r, 0);
       },
       0x69,
       {0xF0, 0x90, 0xC4}},
      {"CueIdentifier",
       [] {
         const sectab_cuei_dr_t r{0x04};
         return sectab_GenCUEIDr(&r);
       },
       0x8a,
       {0x04}},
  };
}

class ComponentGeneratedBody : public testing::TestWithParam<GenerateCase> {};

TEST_P(ComponentGeneratedBody, IsByteExact) {
  expect_generates(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, ComponentGeneratedBody, testing::ValuesIn(generate_cases()), case_name<GenerateCase>);

// ---- records beyond the caller's limits -------------------------------------------------------------

sectab_descriptor_t* vbi_with(uint8_t services, uint8_t lines_each) {
  sectab_vbi_dr_t* r = vbi_record();
  r->i_services_number = services;
  for (sectab_vbidata_t& s : r->p_services) {
    s.i_data_service_id = 1;
    s.i_lines = lines_each;
  }
  return sectab_GenVBIDataDr(r, 1);
}

sectab_descriptor_t* teletext_with(uint8_t pages) {
  auto r = zeroed<sectab_teletext_dr_t>();
  r.i_pages_number = pages;
  return sectab_GenTeletextDr(&r, 1);
}

sectab_descriptor_t* offsets_with(uint8_t entries) {
  auto r = zeroed<sectab_local_time_offset_dr_t>();
  r.i_local_time_offsets_number = entries;
  return sectab_GenLocalTimeOffsetDr(&r, 1);
}

sectab_descriptor_t* subtitles_with(uint8_t entries) {
  auto r = zeroed<sectab_subtitling_dr_t>();
  r.i_subtitles_number = entries;
  return sectab_GenSubtitlingDr(&r, 1);
}

std::vector<Limit> limit_cases() {
  return {
      // 85 services of one line byte fill 255 bytes; a service more is past the array, lines that
      // add up to more than 255 bytes past the length byte.
      {"VbiDataServices",
       [] { return vbi_with(85, 1); },
       255,
       {[] { return vbi_with(86, 0); }, [] { return vbi_with(255, 0); }, [] { return vbi_with(85, 2); },
        [] { return vbi_with(2, 200); }, [] { return vbi_with(1, 254); }}},
      {"VbiDataLongestService", [] { return vbi_with(1, 253); }, 255, {}},
      // 51 pages fill 255 bytes; the array holds 64, and 52 already do not fit the length byte.
      {"TeletextPages",
       [] { return teletext_with(51); },
       255,
       {[] { return teletext_with(52); }, [] { return teletext_with(64); }, [] { return teletext_with(65); },
        [] { return teletext_with(255); }}},
      {"LocalTimeOffsets",
       [] { return offsets_with(19); },
       247,
       {[] { return offsets_with(20); }, [] { return offsets_with(255); }}},
      // 21 entries would fit the length byte (168 bytes) but not the array of 20.
      {"Subtitles",
       [] { return subtitles_with(20); },
       160,
       {[] { return subtitles_with(21); }, [] { return subtitles_with(31); }, [] { return subtitles_with(255); }}},
  };
}

class ComponentLimit : public testing::TestWithParam<Limit> {};

TEST_P(ComponentLimit, RecordsBeyondAreRefused) {
  expect_limits(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dvb, ComponentLimit, testing::ValuesIn(limit_cases()), case_name<Limit>);

// ---- the cue identifier generator --------------------------------------------------------------------

// It has no b_duplicate: the descriptor is undecoded, and decoding it builds a fresh record.
TEST(CueIdentifierGenerator, NeverAttachesRecord) {
  const sectab_cuei_dr_t r{0x01};
  Descriptor gen(sectab_GenCUEIDr(&r));
  ASSERT_NE(gen.d, nullptr);
  EXPECT_EQ(gen.d->p_decoded, nullptr);
  const sectab_cuei_dr_t* decoded = sectab_DecodeCUEIDr(gen.d);
  ASSERT_NE(decoded, nullptr);
  EXPECT_NE(decoded, &r);
  EXPECT_EQ(decoded->i_cue_stream_type, 0x01);
  EXPECT_EQ(gen.d->p_decoded, decoded);
}

}  // namespace
