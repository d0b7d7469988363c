// `sectab report`: one self-contained HTML page on a transport stream: its PIDs, programs and
// services, the TR 101 290 indicators, the repetition of its tables and its programme guide.
#pragma once

#include <string>

#include "monitor.hpp"

namespace sectab_tool {

struct ReportOptions {
  sectab::MonitorOptions monitor; // its bitrate 0: the time from the PCRs
};

// Exit statuses of report: written, or not written because the command line was wrong, the input
// could not be read or is no transport stream, or the page could not be written (3, as for check).
constexpr int kReportWritten = 0;
constexpr int kReportFailed = 3;

// Reads the stream at `path` (- for standard input) a packet at a time and writes the page to
// `out_path` (- for standard output) once it is whole: on any failure no file is left behind.
int report_file(const std::string& path, const std::string& out_path, const ReportOptions& options);

} // namespace sectab_tool
