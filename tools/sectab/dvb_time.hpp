// DVB times and BCD numbers shown as text: start times (MJD and BCD, ETSI EN 300 468, Annex C),
// durations, local time offsets, and the BCD frequencies and rates of the delivery systems.
#pragma once

#include <cstdint>
#include <string>

namespace sectab_tool {

// A start_time (the 16-bit Modified Julian Date, then hours, minutes and seconds in six BCD digits)
// as "YYYY-MM-DD HH:MM:SS" UTC. All 40 bits set, the value of an undefined start time, gives
// "undefined"; a digit that is not BCD, or a time of day beyond 23:59:59, gives the raw bits in
// hexadecimal ("0x" and 10 digits).
std::string start_time_text(uint64_t start_time);

// A duration (hours, minutes and seconds in six BCD digits) as "HH:MM:SS", or the raw bits in
// hexadecimal ("0x" and 6 digits) when a digit is not BCD or the minutes or seconds exceed 59.
std::string duration_text(uint32_t duration);

// A local time offset (hours and minutes in four BCD digits) as "+HH:MM", or "-HH:MM" when the
// polarity is 1 (ETSI EN 300 468, 6.2.20); the raw bits in hexadecimal ("0x" and 4 digits) when a
// digit is not BCD or the minutes exceed 59.
std::string time_offset_text(uint8_t polarity, uint16_t offset);

// The low `digits` BCD digits of `bcd` as a decimal number with the point after the first
// `integer_digits` of them and `unit` after a space ("011.75781" in GHz gives "11.75781 GHz"):
// leading zeros of the integer part are left out, but for the one before the point. A digit that
// is not BCD gives the raw bits in hexadecimal, as many digits as the field has, and the unit.
std::string bcd_decimal_text(uint32_t bcd, int digits, int integer_digits, const char* unit);

} // namespace sectab_tool
