// Reading 188-byte packets out of a byte stream with resynchronisation, and the packetizer of
// the generators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "sectab.hpp"

namespace sectab_tool {

using sectab::kPacketSize;

struct ReadStats {
  uint64_t packets = 0;
  uint64_t skipped_bytes = 0;  // bytes dropped while looking for a sync byte
  uint64_t trailing_bytes = 0; // an incomplete packet at the end of the input
  bool read_error = false;
  int read_errno = 0; // errno of the failed read
};

// Calls `packet` for every packet of the stream. A packet is a sync byte 0x47 followed by another one
// a packet later (or by the exact end of the input); once in sync, a packet whose successor lacks its
// sync byte is still taken unless such a confirmed packet starts inside it (a torn packet). Bytes that
// are no packet are skipped and counted; an incomplete packet at the end of a stream in sync is
// counted as trailing bytes.
ReadStats read_packets(std::FILE* in, const std::function<void(const uint8_t*)>& packet);

// The packetizer of the C++ interface as the generators of the tool use it: each section starts a
// packet (pointer_field 0), the rest of the last packet is 0xFF stuffing, and the continuity counter
// runs on per PID.
class Packetizer : public sectab::Packetizer {
public:
  Packetizer() : sectab::Packetizer(Packing::each_in_new_packet) {}
};

} // namespace sectab_tool
