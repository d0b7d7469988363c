// The transport stream that check and report read: a file, standard input or a pipe, read in blocks
// as the bytes come, so that a stream of any length is read in the memory of one block. The packets
// are taken as they stand, a sync byte expected every 188 bytes: a byte lost or added shows as lost
// sync in the monitor rather than being skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace sectab_tool {

// The bit rate that the TDT/TOT times of a stream without PCRs give, from its first and its last
// TDT/TOT; 0 when it has PCRs or they give none (the monitor then estimates one as it goes).
double estimated_bitrate(std::span<const uint8_t> ts);

class StreamInput {
public:
  StreamInput() = default;
  ~StreamInput();
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;

  // Opens the file, "-" for standard input; false after the one-line error.
  bool open(const std::string& path);
  // "standard input" or the path, for messages.
  const char* name() const { return name_.c_str(); }
  // The bit rate estimated_bitrate() finds in a file (mapped for the look); 0 for standard input.
  double file_bitrate() const;

  // Hands every whole packet on to `packets`, a run of them at a time, in order. On a terminal,
  // standard error shows how far into a file the reading is when `progress` is set. False after
  // the one-line error of a failed read.
  bool read(const std::function<void(std::span<const uint8_t>)>& packets, bool progress);
  // What the reading found: all the bytes, and those of an incomplete packet at the end.
  uint64_t bytes() const { return bytes_; }
  size_t rest() const { return rest_; }

private:
  std::string name_;
  int fd_ = -1;
  bool own_fd_ = false;
  const uint8_t* map_ = nullptr;
  size_t size_ = 0;
  uint64_t bytes_ = 0;
  size_t rest_ = 0;
};

} // namespace sectab_tool
