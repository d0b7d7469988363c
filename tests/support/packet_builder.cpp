// Packets for the tests: hand-written ones, packetized sections, and their push into a handle.
#include "support/packet_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace sectab::test {

Bytes PacketBuilder::bytes() const {
  Bytes p;
  p.reserve(kTsPacketSize);
  p.push_back(sync_);
  p.push_back(static_cast<uint8_t>((unit_start_ ? 0x40 : 0) | ((pid_ >> 8) & 0x1F)));
  p.push_back(static_cast<uint8_t>(pid_ & 0xFF));
  const bool af = has_af_ || !payload_flag_;
  uint8_t control = reserved_ ? 0 : static_cast<uint8_t>((af ? 2 : 0) | (payload_flag_ ? 1 : 0));
  p.push_back(static_cast<uint8_t>((control << 4) | (cc_ & 0x0F)));
  if (af && !reserved_) {
    const uint8_t length = has_af_ ? af_length_ : 183;
    p.push_back(length);
    if (length > 0) p.push_back(0x00);
    for (size_t i = 1; i < length && p.size() < kTsPacketSize; ++i) p.push_back(0xFF);
  }
  if (has_pointer_ && p.size() < kTsPacketSize) p.push_back(pointer_);
  for (uint8_t b : payload_) {
    if (p.size() == kTsPacketSize) {
      ADD_FAILURE() << "PacketBuilder: the payload does not fit in the packet";
      break;
    }
    p.push_back(b);
  }
  p.resize(kTsPacketSize, 0xFF);
  return p;
}

Bytes Packetizer::run(const Bytes& data, const std::vector<size_t>& starts) {
  Bytes out;
  size_t pos = 0;
  const size_t room = 184 - (has_af_ ? 1 + size_t{af_length_} : 0);
  while (pos < data.size()) {
    PacketBuilder pkt(pid_);
    pkt.cc(cc_);
    cc_ = static_cast<uint8_t>((cc_ + 1) & 0x0F);
    if (has_af_) pkt.adaptation(af_length_);
    // The first section starting in this packet, if any, given the byte the pointer_field takes.
    auto first = std::lower_bound(starts.begin(), starts.end(), pos);
    size_t take = room;
    if (first != starts.end() && *first - pos < room - 1) {
      pkt.pointer(static_cast<uint8_t>(*first - pos));
      take = room - 1;
    }
    take = std::min(take, data.size() - pos);
    pkt.payload(Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos),
                      data.begin() + static_cast<std::ptrdiff_t>(pos + take)));
    pos += take;
    Bytes b = pkt.bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes Packetizer::packetize(const std::vector<Bytes>& sections) {
  if (separate_) {
    Bytes out;
    for (const Bytes& s : sections) {
      Bytes b = run(s, {0});
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  Bytes data;
  std::vector<size_t> starts;
  for (const Bytes& s : sections) {
    starts.push_back(data.size());
    data.insert(data.end(), s.begin(), s.end());
  }
  return run(data, starts);
}

void push_packets(sectab_handle handle, const Bytes& packets) {
  ASSERT_EQ(packets.size() % kTsPacketSize, 0U) << "not a whole number of packets";
  // Each packet is pushed from a buffer of exactly 188 bytes, so the sanitizer catches any read
  // past its end. operator new does not go through the malloc wrapper: allocation counts stay
  // those of the library.
  std::unique_ptr<uint8_t[]> one(new uint8_t[kTsPacketSize]);
  for (size_t off = 0; off < packets.size(); off += kTsPacketSize) {
    std::copy_n(packets.begin() + static_cast<std::ptrdiff_t>(off), kTsPacketSize, one.get());
    sectab_PushPacket(handle, one.get());
  }
}

std::vector<Bytes> chain_bytes(const sectab_psi_section_t* chain) {
  std::vector<Bytes> out;
  for (const sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) {
    const size_t size = 3 + size_t{s->i_length};
    out.emplace_back(s->p_data, s->p_data + size);
  }
  return out;
}

}  // namespace sectab::test
