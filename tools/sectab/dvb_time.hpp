// EIT times shown as text: start times (MJD and BCD, ETSI EN 300 468, Annex C) and durations.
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

} // namespace sectab_tool
