// DVB times and BCD numbers as text (ETSI EN 300 468, 5.2.4, 6.2.13, 6.2.20 and Annex C).
#include "dvb_time.hpp"

#include <cstdio>

namespace sectab_tool {

namespace {

// Hours, minutes and seconds from six BCD digits; false when a digit is not BCD or the minutes or
// seconds are beyond 59.
bool hms(uint32_t bcd, unsigned max_hours, unsigned& h, unsigned& m, unsigned& s) {
  for (int shift = 0; shift < 24; shift += 4)
    if (((bcd >> shift) & 0xF) > 9) return false;
  const auto two = [bcd](int shift) { return ((bcd >> (shift + 4)) & 0xF) * 10 + ((bcd >> shift) & 0xF); };
  h = two(16);
  m = two(8);
  s = two(0);
  return h <= max_hours && m <= 59 && s <= 59;
}

} // namespace

std::string start_time_text(uint64_t start_time) {
  start_time &= 0xFFFFFFFFFFull;
  if (start_time == 0xFFFFFFFFFFull) return "undefined";
  char buf[32];
  unsigned h = 0, m = 0, s = 0;
  if (!hms(static_cast<uint32_t>(start_time & 0xFFFFFF), 23, h, m, s)) {
    std::snprintf(buf, sizeof buf, "0x%010llx", static_cast<unsigned long long>(start_time));
    return buf;
  }
  // The Gregorian date of the day number, exact over the whole 16-bit range (1858-11-17 to
  // 2038-04-22); the formula of Annex C gives the same dates, but only from 1900-03-01 to 2100-02-28.
  // Counted here from 0000-03-01, so that the leap day ends a year: MJD 0 is day 678881.
  const long days = static_cast<long>(start_time >> 24) + 678881;
  const long era = days / 146097; // 400-year cycles
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153; // month from March
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = era * 400 + yoe + (month <= 2 ? 1 : 0);
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02u:%02u:%02u", year, month, day, h, m, s);
  return buf;
}

std::string duration_text(uint32_t duration) {
  duration &= 0xFFFFFF;
  char buf[16];
  unsigned h = 0, m = 0, s = 0;
  if (hms(duration, 99, h, m, s))
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, m, s);
  else
    std::snprintf(buf, sizeof buf, "0x%06x", static_cast<unsigned>(duration));
  return buf;
}

std::string time_offset_text(uint8_t polarity, uint16_t offset) {
  char buf[16];
  unsigned h = 0, m = 0, s = 0;
  if (hms(static_cast<uint32_t>(offset) << 8, 99, h, m, s))
    std::snprintf(buf, sizeof buf, "%c%02u:%02u", polarity != 0 ? '-' : '+', h, m);
  else
    std::snprintf(buf, sizeof buf, "0x%04x", static_cast<unsigned>(offset));
  return buf;
}

std::string bcd_decimal_text(uint32_t bcd, int digits, int integer_digits, const char* unit) {
  std::string text;
  for (int k = digits - 1; k >= 0; --k) {
    const unsigned digit = (bcd >> (4 * k)) & 0xF;
    if (digit > 9) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "0x%0*x", digits, static_cast<unsigned>(bcd));
      return std::string(buf) + " " + unit;
    }
    // Leading zeros are dropped up to the last digit before the point.
    if (!text.empty() || digit != 0 || k <= digits - integer_digits) text.push_back(static_cast<char>('0' + digit));
    if (k == digits - integer_digits && k > 0) text.push_back('.');
  }
  return text + " " + unit;
}

} // namespace sectab_tool
