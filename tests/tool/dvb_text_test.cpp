// The tool's readings of DVB strings (ETSI EN 300 468, Annex A) and of EIT times (Annex C).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "dvb_text.hpp"
#include "dvb_time.hpp"

using sectab_tool::duration_text;
using sectab_tool::dvb_text;
using sectab_tool::latin1_text;
using sectab_tool::start_time_text;

namespace {

// Converts DVB strings and packed EIT times with the tool and compares the resulting text. Byte
// strings, fixed and random, pass through text_of, which hands over pointer and length so that
// zero bytes inside them survive; valid_utf8 then judges the result without knowing the expected
// text. The time tests give packed integers to the tool directly, first in fixed cases and then,
// for start times, day by day against a formula computed in the test. The tests share only
// constants and helpers, so they can run in any order.
std::string text_of(std::string_view bytes) {
  return dvb_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// RFC 3629 well-formedness, written out independently of the tool's own JSON check.
bool valid_utf8(const std::string& s) {
  // The step i += n depends on the lead byte, so the loop header has no increment. An empty string
  // passes.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    char32_t cp = c;
    if (c >= 0x80) {
      // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and
      // bytes above 0xF4 would exceed 0x10FFFF. A continuation byte in lead position ends in the
      // final else.
      if (c >= 0xC2 && c <= 0xDF)
        n = 2, cp = c & 0x1F;
      else if (c >= 0xE0 && c <= 0xEF)
        n = 3, cp = c & 0x0F;
      else if (c >= 0xF0 && c <= 0xF4)
        n = 4, cp = c & 0x07;
      else
        return false;
      // Must come before the continuation bytes are read. For "a\xC3", i is 1 and n is 2, and 3 >
      // 2 rejects the string.
      if (i + n > s.size()) return false;
      for (size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return false;
        // Appends six payload bits per byte: C3 9C starts with 3, and 3 << 6 | 0x1C gives 0xDC.
        cp = cp << 6 | (t & 0x3F);
      }
      // Indexed by sequence length; entries 0 and 1 are padding, since n is 2 to 4 here. E0 80 80
      // decodes to 0, below 0x800, and is refused as overlong.
      const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    i += n;
  }
  return true;
}

struct TextCase {
  const char* what;
  std::string_view bytes;
  const char* text;
};

using namespace std::string_view_literals;

// The sv suffix keeps the literal's full length, so "\x10\x00"sv has two bytes. Literals are split
// after an escape where a hex digit follows, because "\xC2e" would be read as one escape.
const TextCase kTextCases[] = {
    {"empty", ""sv, ""},
    {"default table, ASCII", "BBC ONE"sv, "BBC ONE"},
    {"default table, acute sent before its letter",
     "Caf\xC2"
     "e"sv,
     "Caf\u00e9"},
    {"default table, diaeresis on u", "\xC8u"sv, "\u00fc"},
    {"default table, caron on c",
     "\xCF"
     "c"sv,
     "\u010d"},
    {"default table, a mark without precomposed letter", "\xC1q"sv, "q\u0300"},
    {"default table, euro sign",
     "\xA4"
     "5"sv,
     "\u20ac5"},
    {"default table, trade mark and soft hyphen", "\xD4\xFF"sv, "\u2122\u00ad"},
    {"default table, mark at the end", "ab\xC2"sv, "ab\\xc2"},
    {"default table, unassigned position", "x\xA6y"sv, "x\\xa6y"},
    {"emphasis on and off",
     "A\x86"
     "B\x87"
     "C"sv,
     "ABC"},
    {"CR/LF",
     "Line\x8A"
     "Next"sv,
     "Line\nNext"},
    {"user-defined control codes",
     "a\x80\x92\x9F"
     "b"sv,
     "ab"},
    {"C0 controls but the line feed", "a\tb\nc\rd\x01"sv, "ab\ncd"},
    {"ISO/IEC 8859-9 by 0x05", "\x05\xC7ocuk Kanal\xFD"sv, "\u00c7ocuk Kanal\u0131"},
    {"ISO/IEC 8859-5 by 0x01", "\x01\xB1\xD0"sv, "\u0411\u0430"},
    {"ISO/IEC 8859-15 by 0x0B", "\x0B\xA4"sv, "\u20ac"},
    {"ISO/IEC 8859-2 by 0x10 0x00 0x02",
     "\x10\x00\x02\xA3\xF3"
     "d\xBF"sv,
     "\u0141\u00f3d\u017c"},
    {"8859 control code",
     "\x05"
     "a\x8A"
     "b"sv,
     "a\nb"},
    {"8859 part 12 does not exist",
     "\x10\x00\x0C"
     "a"sv,
     "\\x10\\x00\\x0c\\x61"},
    {"0x10 cut short", "\x10\x00"sv, "\\x10\\x00"},
    {"reserved first byte",
     "\x08"
     "ab"sv,
     "\\x08\\x61\\x62"},
    {"compressed", "\x1F\x01\xAB"sv, "\\x1f\\x01\\xab"},
    {"UTF-8 by 0x15",
     "\x15\xC3\x9C"
     "ber \xE2\x80\x93 ok"sv,
     "\u00dcber \u2013 ok"},
    {"UTF-8, invalid byte",
     "\x15"
     "a\xFF"
     "b"sv,
     "a\\xffb"},
    {"UTF-8, cut sequence",
     "\x15"
     "a\xC3"sv,
     "a\\xc3"},
    {"UTF-8, surrogate", "\x15\xED\xA0\x80"sv, "\\xed\\xa0\\x80"},
    {"UTF-8, C1 control",
     "\x15"
     "a\xC2\x8A"
     "b"sv,
     "a\nb"},
    {"UCS-2 by 0x11",
     "\x11\x00"
     "A\x04\x11"sv,
     "A\u0411"},
    {"UCS-2, control codes",
     "\x11\x00"
     "A\xE0\x86\x00"
     "B\xE0\x8A\x00"
     "C"sv,
     "AB\nC"},
    {"UCS-2, odd byte at the end",
     "\x11\x00"
     "A\x00"sv,
     "A\\x00"},
    {"UCS-2, lone surrogate",
     "\x11\xD8\x00\x00"
     "A"sv,
     "\\xd8\\x00A"},
    {"KS X 1001 by 0x12", "\x12\xC7\xD1"sv, "\ud55c"},
    {"GB 2312 by 0x13", "\x13\xC4\xE3\xBA\xC3"sv, "\u4f60\u597d"},
    {"GB 2312, control code", "\x13\xC4\xE3\xE0\x8A\xBA\xC3"sv, "\u4f60\n\u597d"},
    {"Big5 by 0x14", "\x14\xA4\xA4\xA4\xE5"sv, "\u4e2d\u6587"},
};

TEST(DvbText, CharacterTablesControlCodesAndInvalidBytes) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.what);
    const std::string got = text_of(c.bytes);
    EXPECT_EQ(got, c.text);
    EXPECT_TRUE(valid_utf8(got));
  }
}

// Whatever the bytes, under every selection, the text is valid UTF-8.
TEST(DvbText, RandomBytesAlwaysGiveValidUtf8) {
  // 0x41 and 0xC1 are text bytes of the default table. After 0x10, the two bytes that name the
  // part are random as well.
  const uint8_t selections[] = {0x00, 0x01, 0x05, 0x0B, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x1F, 0x41, 0xC1};
  // The fixed seed repeats the same strings on every run with the same standard library, so a
  // reported round can be reproduced.
  std::mt19937 rng(6937);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  for (int round = 0; round < 4000; ++round) {
    // The 13 selections take turns, giving 307 or 308 rounds apiece. With n at 0 the string is the
    // selection byte alone.
    std::string bytes(1, static_cast<char>(selections[static_cast<size_t>(round) % std::size(selections)]));
    const int n = length(rng);
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(byte(rng)));
    const std::string got = text_of(bytes);
    ASSERT_TRUE(valid_utf8(got)) << "round " << round;
  }
}

TEST(DvbText, Latin1Codes) {
  const uint8_t code[] = {'f', 0xE9, 'r'};
  EXPECT_EQ(latin1_text(code, 3), "f\u00e9r");
}

// The low 40 bits hold the time: 16 bits of MJD, then six BCD digits. 0xC079124500 is day 49273 at
// 12:45:00.
struct TimeCase {
  uint64_t start_time;
  const char* text;
};

TEST(DvbTime, StartTimes) {
  // Rows with a decimal day cast before shifting, since 60369 << 24 does not fit in 32 bits.
  // Values that cannot be read come back as ten hex digits, except all ones, which is "undefined".
  const TimeCase cases[] = {
      {0xC079124500, "1993-10-13 12:45:00"}, // the example of EN 300 468, Annex C
      {0x0000000000, "1858-11-17 00:00:00"}, // MJD 0, before the range of the Annex C formula
      {0xFFFF235959, "2038-04-22 23:59:59"}, // the last day a 16-bit MJD reaches
      {static_cast<uint64_t>(60369) << 24 | 0x060000, "2024-02-29 06:00:00"},
      {static_cast<uint64_t>(51603) << 24, "2000-02-29 00:00:00"},
      {static_cast<uint64_t>(15078) << 24, "1900-02-28 00:00:00"},
      {static_cast<uint64_t>(15079) << 24, "1900-03-01 00:00:00"},
      {0xFFFFFFFFFF, "undefined"},
      {0xC0791A4500, "0xc0791a4500"}, // a minute digit that is not BCD
      {0xC079240000, "0xc079240000"}, // hour 24
      {0xC079126000, "0xc079126000"}, // minute 60
      {0xFFFFFFFFFE, "0xfffffffffe"},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(start_time_text(c.start_time), c.text) << std::hex << c.start_time;
}

// Over the range where it holds, the formula of Annex C gives the dates the tool prints.
TEST(DvbTime, DatesAgreeWithTheAnnexCFormula) {
  // The day before, 15078, would come out of the formula as 1900-02-31, so it has a fixed case
  // instead. A 16-bit counter would wrap at 0xFFFF and never end the loop.
  for (long mjd = 15079; mjd <= 0xFFFF; ++mjd) {
    const long y1 = static_cast<long>((static_cast<double>(mjd) - 15078.2) / 365.25);
    // For MJD 49273, y1 is 93 and 33968 days are taken off; 348.9 / 30.6001 gives m1 = 11, and day
    // is 349 - 336 = 13, hence 1993-10-13.
    const long m1 = static_cast<long>((static_cast<double>(mjd) - 14956.1 - std::floor(y1 * 365.25)) / 30.6001);
    const long day =
        mjd - 14956 - static_cast<long>(std::floor(y1 * 365.25)) - static_cast<long>(std::floor(m1 * 30.6001));
    // January and February count as months 14 and 15 of the year before. MJD 60369 gives y1 = 123
    // and m1 = 15, so k = 1 turns them into 2024 and month 2.
    const long k = (m1 == 14 || m1 == 15) ? 1 : 0;
    char expected[80];
    std::snprintf(expected, sizeof expected, "%04ld-%02ld-%02ld 00:00:00", 1900 + y1 + k, m1 - 1 - k * 12, day);
    ASSERT_EQ(start_time_text(static_cast<uint64_t>(mjd) << 24), expected) << "MJD " << mjd;
  }
}

TEST(DvbTime, Durations) {
  // Hours may run to 99 because a duration is no time of day, while minute 60 or a digit above 9
  // yields the raw hex. All ones has no special word here, unlike in a start time.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x014530, "01:45:30"}, {0x000000, "00:00:00"}, {0x990000, "99:00:00"}, {0x013000, "01:30:00"},
      {0x006000, "0x006000"}, {0x0000A0, "0x0000a0"}, {0xFFFFFF, "0xffffff"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(duration_text(duration), text) << std::hex << duration;
}

} // namespace
