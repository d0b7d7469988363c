// The building blocks of the report page: escaping, number texts and the packet axis of the time lines.
#include "report_html.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace sectab_tool::html {

// Works in a single pass over the input, so the ampersand of an entity it has just written is
// never escaped again. Both kinds of quotes are replaced, so the result also fits inside a quoted
// attribute.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring call below uses up args, so the writing call needs a copy taken before it.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminating null, which lands on the string's own terminator. A
  // failed or empty measurement leaves the result empty.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// Four digits are a minimum: 0x12 gives 0x0012, while a value above 0xFFFF prints in full.
std::string hex16(unsigned v) {
  return format("0x%04X", v);
}

std::string hex8(unsigned v) {
  return format("0x%02X", v);
}

std::string bitrate_text(double bps) {
  // Written as a negation so that NaN ends up here too, along with zero and negative rates.
  if (!(bps > 0)) return "unknown";
  if (bps >= 1e6) return format("%.3f Mbit/s", bps / 1e6);
  if (bps >= 1e3) return format("%.1f kbit/s", bps / 1e3);
  return format("%.0f bit/s", bps);
}

double PacketAxis::x(uint64_t packet) const {
  // At least 1, so that a report without packets doesn't divide by zero.
  const double total = static_cast<double>(std::max<uint64_t>(report.packets, 1));
  // The cap keeps a bin that reaches past the last packet within the axis.
  return left + width * std::min(1.0, static_cast<double>(packet) / total);
}

std::string PacketAxis::draw(double top, double y) const {
  constexpr int kTicks = 6;
  const bool timed = report.time_base != sectab::TimeBase::none;
  std::string out =
      format("<g class=\"axis\"><line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", left, y, left + width, y);
  for (int k = 0; k <= kTicks; ++k) {
    // Rounded down before it is placed, so line and label mean the same packet: of 1000 packets,
    // tick 1 is packet 166.
    const auto packet = static_cast<uint64_t>(static_cast<double>(report.packets) * k / kTicks);
    const double at = x(packet);
    const std::string label =
        timed ? format("%.3f s", report.clock.time_at(packet)) : format("packet %llu", (unsigned long long)packet);
    // The outer labels grow inwards, so they don't stick out past the ends of the axis.
    const char* anchor = k == 0 ? "start" : k == kTicks ? "end" : "middle";
    out += format("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
                  "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\">%s</text>",
                  at, top, at, y + 4, at, y + 16, anchor, label.c_str());
  }
  return out + "</g>";
}

std::string PacketAxis::marks(const Timeline& t, double y, double h, const char* css_class, const char* unit) const {
  // The bins fall into a few shades by their count (on a log scale, so that one event still shows
  // beside a thousand), and each shade is one path of rectangles: a row costs some bytes per bin
  // that counted, however many events it holds.
  constexpr int kShades = 4;
  uint64_t most = 0, total = 0;
  for (const uint64_t n : t.bins()) {
    most = std::max(most, n);
    total += n;
  }
  if (total == 0) return {};
  std::string paths[kShades];
  for (size_t i = 0; i < Timeline::kBins; ++i) {
    const uint64_t n = t.bins()[i];
    if (n == 0) continue;
    // With most at 1 the divisor would be log 1 = 0, hence the fixed level. With most at 1000, a
    // count of 1 gives level 0 and shade 0, 10 gives 0.33 and shade 1, and 1000 gives 1, which the
    // next line caps from 4 to shade 3.
    const double level = most > 1 ? std::log(static_cast<double>(n)) / std::log(static_cast<double>(most)) : 1;
    const int shade = std::min(kShades - 1, static_cast<int>(level * kShades));
    const uint64_t from = i * t.width();
    const double x0 = x(from);
    // The minimum width keeps a bin visible when many packets share the axis.
    const double w = std::max(1.5, x(from + t.width()) - x0);
    paths[shade] += format("M%.1f %.1fh%.1fv%.1fh%.1fz", x0, y, w, h, -w);
  }
  std::string out =
      format("<g class=\"%s\"><title>%llu %s</title>", css_class, static_cast<unsigned long long>(total), unit);
  // Opacity rises from 0.40 for the lowest shade to 1.00 for the highest.
  for (int k = 0; k < kShades; ++k)
    if (!paths[k].empty())
      out += format("<path class=\"%s\" opacity=\"%.2f\" d=\"%s\"/>", css_class, 0.4 + 0.2 * k, paths[k].c_str());
  return out + "</g>";
}

} // namespace sectab_tool::html
