// The building blocks of the report page: HTML escaping, formatted text, and the SVG axis over the
// packet positions of a stream that the time lines share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report_data.hpp"

namespace sectab_tool::html {

// Text as HTML character data or attribute value: & < > " and ' as references. Every text that
// comes from the stream goes through it, names of services and events as much as file names.
std::string escape(std::string_view text);

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);

// "0x0012" and "0x4E".
std::string hex16(unsigned v);
std::string hex8(unsigned v);

// "1.25 Mbit/s", "980 kbit/s", "unknown" for 0.
std::string bitrate_text(double bits_per_second);

// The horizontal scale of a time line: packet positions 0 to `packets` over `width` pixels from
// `left`, labelled with the stream times of the clock (or with packet numbers without a time base).
struct PacketAxis {
  const StreamReport& report;
  double left;
  double width;

  double x(uint64_t packet) const;
  // The ticks and their labels along a line at `y`, with grid lines up to `top`.
  std::string draw(double top, double y) const;
  // The marks of a timeline in the row from `y` of height `h`: a rectangle over each bin that
  // counted, darker where it counted more, under a title with the total count.
  std::string marks(const Timeline& t, double y, double h, const char* css_class, const char* unit) const;
};

} // namespace sectab_tool::html
