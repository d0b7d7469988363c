// Diagnostics: one "libsectab error (component): text" line on standard error per detected problem.
#pragma once

namespace sectab::detail {

// Formats the text like printf and writes the whole line, prefix included, with a single write to
// standard error so that lines of concurrent decoders never interleave. The format carries its own
// trailing newline, so each call site shows its line exactly as it appears on the terminal.
void report(const char* component, const char* fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

}  // namespace sectab::detail
