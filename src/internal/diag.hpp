// Diagnostics: one "libsectab error (component): text" line on standard error per detected problem.
#pragma once

#include <cstddef>

namespace sectab::detail {

// Formats the text like printf and writes the whole line, prefix included, with a single write to
// standard error so that lines of concurrent decoders never interleave. The format carries its own
// trailing newline, so each call site shows its line exactly as it appears on the terminal.
void report(const char* component, const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

// Where report() sends its lines instead of standard error: a function given each whole line,
// newline included. Null (the default) writes to standard error. Internal to a program that links
// the library statically (a language binding that hands the lines to its own warning machinery);
// the shared library never sets it. Set it before any decoder runs.
using ReportSink = void (*)(const char* line, size_t length) noexcept;
void set_report_sink(ReportSink sink) noexcept;

}  // namespace sectab::detail
