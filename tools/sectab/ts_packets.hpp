// Reading 188-byte packets out of a byte stream with resynchronisation, and writing sections into
// packets for the generators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "psi.h"

namespace sectab_tool {

constexpr size_t kPacketSize = 188;

struct ReadStats {
  uint64_t packets = 0;
  uint64_t skipped_bytes = 0;   // bytes dropped while looking for a sync byte
  uint64_t trailing_bytes = 0;  // an incomplete packet at the end of the input
  bool read_error = false;
  int read_errno = 0;           // errno of the failed read
};

// Calls `packet` for every packet of the stream. A packet is a sync byte 0x47 followed by another one
// a packet later (or by the exact end of the input); once in sync, a packet whose successor lacks its
// sync byte is still taken unless such a confirmed packet starts inside it (a torn packet). Bytes that
// are no packet are skipped and counted; an incomplete packet at the end of a stream in sync is
// counted as trailing bytes.
ReadStats read_packets(std::FILE* in, const std::function<void(const uint8_t*)>& packet);

// Cuts sections into packets of one PID: each section starts a packet (pointer_field 0), the rest
// of the last packet is 0xFF stuffing, and the continuity counter runs on per PID.
class Packetizer {
 public:
  void put_section(uint16_t pid, const sectab_psi_section_t& s, std::vector<uint8_t>& out);
  void put_chain(uint16_t pid, const sectab_psi_section_t* chain, std::vector<uint8_t>& out) {
    for (; chain != nullptr; chain = chain->p_next) put_section(pid, *chain, out);
  }

 private:
  std::map<uint16_t, uint8_t> counters_;
};

}  // namespace sectab_tool
