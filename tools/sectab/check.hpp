// The check command: the TR 101 290 indicators of the monitor over a whole stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "monitor.hpp"

namespace sectab_tool {

struct CheckOptions {
  bool json = false;
  sectab::MonitorOptions monitor; // its bitrate 0: the time from the PCRs
};

// --limit NAME=SECONDS into the monitor's options: false for an unknown name or a value that is no
// positive number of seconds (at most a day).
bool parse_limit(const std::string& item, sectab::MonitorOptions& options);
// The names --limit takes, each with its default, for the help text.
std::string limit_help();

// Exit statuses of check: clean, a first priority indicator fired, only others fired, and the
// stream could not be read (or the command line was wrong).
constexpr int kCheckClean = 0;
constexpr int kCheckPriority1 = 1;
constexpr int kCheckPriority2 = 2;
constexpr int kCheckFailed = 3;

// Prints the events of the stream one a line, then one summary line per indicator and PID, to
// `out`. Reads the file (or standard input for "-") a packet at a time. On a terminal, standard
// error shows how much of a file has been read; at the end it says where the times came from when
// the stream had no PCR.
int check_file(const std::string& path, const CheckOptions& options, std::FILE* out);

} // namespace sectab_tool
