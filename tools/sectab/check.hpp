// The check command: the TR 101 290 indicators of the monitor over a whole stream.
#pragma once

#include <cstdio>
#include <string>

namespace sectab_tool {

struct CheckOptions {
  bool json = false;
  double bitrate = 0; // 0: the time from the PCRs
};

// Exit statuses of check: clean, a first priority indicator fired, only others fired, and the
// stream could not be read (or the command line was wrong).
constexpr int kCheckClean = 0;
constexpr int kCheckPriority1 = 1;
constexpr int kCheckPriority2 = 2;
constexpr int kCheckFailed = 3;

// Prints the events of the stream one a line, then one summary line per indicator and PID, to
// `out`. Reads the file (or standard input for "-") a packet at a time.
int check_file(const std::string& path, const CheckOptions& options, std::FILE* out);

} // namespace sectab_tool
