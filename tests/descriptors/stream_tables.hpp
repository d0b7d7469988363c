// The descriptor loops of a test stream, as the library's own table decoders deliver them: every PMT
// of every program announced by a PAT, and every CAT, in delivery order. Shared by the comparison
// with the reference decodes and by the descriptor benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tables/cat.h"
#include "tables/pat.h"
#include "tables/pmt.h"

namespace sectab_test {

// The test streams: SECTAB_STREAMS, or tests/streams of the project tree (which holds this file as
// tests/descriptors/stream_tables.hpp).
inline std::string streams_dir() {
  if (const char* env = std::getenv("SECTAB_STREAMS"); env != nullptr && *env != '\0') return env;
  std::string here = __FILE__;
  for (int up = 0; up < 2; ++up) here = here.substr(0, here.find_last_of('/'));
  return here + "/streams";
}

inline bool read_file(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

class StreamTables {
public:
  StreamTables() = default;
  StreamTables(const StreamTables&) = delete;
  StreamTables& operator=(const StreamTables&) = delete;
  ~StreamTables() {
    for (sectab_pmt_t* p : pmts) {
      sectab_EmptyPMT(p);
      std::free(p);
    }
    for (sectab_cat_t* c : cats) {
      sectab_EmptyCAT(c);
      std::free(c);
    }
  }

  // Decodes the stream at `path` (188-byte packets); false when it cannot be read.
  bool load(const std::string& path) {
    std::string ts;
    if (!read_file(path, ts)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ts.data());
    const size_t count = ts.size() / kPacketSize;
    auto pid_of = [&](size_t i) {
      return static_cast<uint16_t>(((bytes[i * kPacketSize + 1] & 0x1F) << 8) | bytes[i * kPacketSize + 2]);
    };

    // First the programs of every PAT version, then their PMTs and the CAT in one more pass.
    std::set<std::pair<uint16_t, uint16_t>> programs;  // (program_number, PMT PID)
    sectab_handle pat = sectab_AttachPAT(on_pat, &programs);
    if (pat == nullptr) return false;
    for (size_t i = 0; i < count; ++i)
      if (pid_of(i) == 0x0000) sectab_PushPacket(pat, bytes + i * kPacketSize);
    sectab_DetachPAT(pat);

    std::multimap<uint16_t, sectab_handle> decoders;
    for (const auto& [number, pid] : programs)
      if (sectab_handle h = sectab_AttachPMT(number, on_pmt, this); h != nullptr) decoders.emplace(pid, h);
    if (sectab_handle h = sectab_AttachCAT(on_cat, this); h != nullptr) decoders.emplace(uint16_t{0x0001}, h);
    for (size_t i = 0; i < count; ++i) {
      const auto range = decoders.equal_range(pid_of(i));
      for (auto it = range.first; it != range.second; ++it) sectab_PushPacket(it->second, bytes + i * kPacketSize);
    }
    for (const auto& [pid, h] : decoders) {
      if (pid == 0x0001)
        sectab_DetachCAT(h);
      else
        sectab_DetachPMT(h);
    }
    return true;
  }

  std::vector<sectab_pmt_t*> pmts;
  std::vector<sectab_cat_t*> cats;

private:
  static constexpr size_t kPacketSize = 188;

  static void on_pat(void* data, sectab_pat_t* pat) {
    auto* programs = static_cast<std::set<std::pair<uint16_t, uint16_t>>*>(data);
    for (const sectab_pat_program_t* p = pat->p_first_program; p != nullptr; p = p->p_next)
      if (p->i_number != 0) programs->emplace(p->i_number, p->i_pid);
    sectab_EmptyPAT(pat);
    std::free(pat);
  }
  static void on_pmt(void* data, sectab_pmt_t* pmt) { static_cast<StreamTables*>(data)->pmts.push_back(pmt); }
  static void on_cat(void* data, sectab_cat_t* cat) { static_cast<StreamTables*>(data)->cats.push_back(cat); }
};

}  // namespace sectab_test
