// Cuts a fuzzer input into the 188-byte packets pushed into a decoder under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sectab_fuzz {

constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;

// Calls `push(packet)` for every 188-byte chunk of the input; a short last chunk is padded with 0xFF
// stuffing. A chunk that starts with the sync byte goes as it is. Other chunks decide by the top bit
// of their first byte: set, the byte is replaced by the sync byte so that mutated packets still reach
// the section layer; clear, the chunk goes raw and exercises the refusal of non-packets. Inputs cut
// from real streams therefore keep their packet alignment and stay unchanged.
//
// Every packet lives in a heap block of exactly 188 bytes, so a read past its end is caught by the
// address sanitizer rather than landing in the next chunk of the input.
template <class Push> void for_each_packet(const uint8_t* data, size_t size, Push push) {
  auto* packet = static_cast<uint8_t*>(std::malloc(kPacketSize));
  if (packet == nullptr) return;
  for (size_t off = 0; off < size; off += kPacketSize) {
    const size_t n = size - off < kPacketSize ? size - off : kPacketSize;
    std::memset(packet, 0xFF, kPacketSize);
    std::memcpy(packet, data + off, n);
    if (packet[0] != kSyncByte && (packet[0] & 0x80) != 0) packet[0] = kSyncByte;
    push(static_cast<const uint8_t*>(packet));
  }
  std::free(packet);
}

} // namespace sectab_fuzz
