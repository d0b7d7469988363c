// Reading 188-byte packets out of a byte stream with resynchronisation, and the packetizer of
// the generators.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <utility>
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

// The packets of a byte stream given in pieces of any size (a piece may end inside a packet), by the
// rule of read_packets. A packet is handed on once the bytes after it confirm it, or at finish().
class PacketReader {
public:
  explicit PacketReader(std::function<void(const uint8_t*)> packet) : packet_(std::move(packet)) {}

  // Takes the next bytes of the stream and calls `packet` for every packet they complete.
  void feed(std::span<const uint8_t> bytes);
  // The end of the stream: calls `packet` for the packets still held and counts what is left.
  void finish();
  // What was read so far (whole after finish()); read_error is the caller's to set.
  ReadStats& stats() { return stats_; }

private:
  // Takes what the bytes held allow: every position with two packets after it, all at the end.
  void take();

  std::function<void(const uint8_t*)> packet_;
  std::vector<uint8_t> buf_;
  size_t off_ = 0;
  bool eof_ = false;
  // The first packet needs the same confirmation as one found after lost bytes.
  bool in_sync_ = false;
  ReadStats stats_;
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
