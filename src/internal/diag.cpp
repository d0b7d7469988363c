// The single writer of diagnostic lines.
#include "diag.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace sectab::detail {

namespace {
// Read by report() on every line without a lock or atomic, so it must be set before other threads
// start reporting.
ReportSink report_sink = nullptr;
} // namespace

void set_report_sink(ReportSink sink) noexcept {
  report_sink = sink;
}

void report(const char* component, const char* fmt, ...) noexcept {
  char line[512];
  int head = std::snprintf(line, sizeof line, "libsectab error (%s): ", component);
  if (head < 0) return;
  // snprintf returns the length it wanted, not what it stored: a head of 600 is clamped to 511,
  // the characters really in `line`.
  auto used = static_cast<size_t>(head) < sizeof line ? static_cast<size_t>(head) : sizeof line - 1;
  va_list args;
  va_start(args, fmt);
  int body = std::vsnprintf(line + used, sizeof line - used, fmt, args);
  va_end(args);
  // Same clamp for the text: with used = 30, a body of 600 adds 481, giving 511. A negative result
  // leaves the prefix alone.
  if (body > 0) used += static_cast<size_t>(body) < sizeof line - used ? static_cast<size_t>(body) : sizeof line - used - 1;
  // A line longer than the buffer still ends with its newline.
  if (used == sizeof line - 1 && line[used - 1] != '\n') line[used - 1] = '\n';
  if (report_sink != nullptr) {
    report_sink(line, used);
    return;
  }
  ssize_t ignored = ::write(STDERR_FILENO, line, used);
  (void)ignored;
}

}  // namespace sectab::detail
