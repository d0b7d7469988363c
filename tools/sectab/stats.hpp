// What `sectab dump --stats` counts: packets and continuity per PID, sections and CRC errors on the
// PIDs the dump decodes, and the tables it prints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "node.hpp"
#include "sectab.hpp"

namespace sectab_tool {

// The table types of the dump, in the order the statistics list them; each is the "table" value
// of the objects printed.
inline constexpr const char* kTableTypes[] = {"pat", "pmt", "cat", "nit", "sdt", "bat", "eit", "tdt", "tot", "sis"};

class StreamStats {
public:
  // Counts a packet and checks its continuity_counter; null packets (PID 0x1FFF) have no counter
  // to follow.
  void packet(const uint8_t* packet);
  // A PID whose sections the dump reassembles.
  void decoded(uint16_t pid) { pids_[pid].decoded = true; }
  void section(uint16_t pid) { ++pids_[pid].sections; }
  void crc_errors(uint16_t pid, uint64_t n) {
    if (n > 0) pids_[pid].crc_errors += n;
  }
  void table(const char* type) { ++tables_[type]; }

  // The totals, the tables per type and one entry per PID that the stream carries, in PID order.
  Node node() const;

private:
  struct Pid {
    uint64_t packets = 0;
    uint64_t continuity_errors = 0;
    uint64_t sections = 0;
    uint64_t crc_errors = 0;
    bool decoded = false;
    sectab::ContinuityCounter continuity;
  };
  uint64_t packets_ = 0;
  std::map<uint16_t, Pid> pids_;
  std::map<std::string, uint64_t> tables_;
};

// Watches the library's diagnostic lines, which it writes to standard error (file descriptor 2)
// and nowhere else, to count the sections it drops for a bad CRC_32: while started, descriptor 2 is
// an anonymous in-memory file, and each drain() passes what was written since on to the real
// standard error, in order and unchanged. The dump drains after every packet it pushes into a
// decoder; a drain with nothing to pass on reads one byte of memory and makes no system call.
class DiagnosticTap {
public:
  DiagnosticTap() = default;
  ~DiagnosticTap() { stop(); }
  DiagnosticTap(const DiagnosticTap&) = delete;
  DiagnosticTap& operator=(const DiagnosticTap&) = delete;

  // False, with standard error left as it is, when the file cannot be made. With `forward` false
  // the lines are held back (counted, not passed on) until stop().
  bool start(bool forward = true);
  // Forwards the lines written since the last drain (or holds them back); returns how many of them
  // report a bad CRC_32 ("libsectab error (misc PSI): Bad CRC_32 ..." for long sections,
  // "libsectab error (TDT/TOT decoder): Bad CRC_32 ..." for a TOT).
  uint64_t drain();
  // The lines held back so far.
  uint64_t held_back() const { return held_back_; }
  // Drains, then gives standard error back its own file.
  void stop();

private:
  // Empties the file for what comes next.
  void reset();
  void unmap();

  // The file keeps this size while it is empty, and its first bytes are mapped: the lines are text,
  // which holds no zero byte, so anything written since the last drain shows as a first byte that
  // is no longer the zero of the empty file.
  static constexpr size_t kWindow = 64 * 1024;
  int capture_ = -1;
  int original_ = -1;
  const char* window_ = nullptr; // null when the file could not be mapped: the offset is asked for
  std::vector<char> overflow_;   // what was written past the mapped bytes, read with pread
  bool forward_ = true;
  uint64_t held_back_ = 0;
};

} // namespace sectab_tool
