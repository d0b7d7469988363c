// Packet input with resynchronisation, and the packetizer of generated sections.
#include "ts_packets.hpp"

#include <cstring>

namespace sectab_tool {

ReadStats read_packets(std::FILE* in, const std::function<void(const uint8_t*)>& packet) {
  ReadStats st;
  std::vector<uint8_t> buf(kPacketSize * 2048);
  size_t len = 0, off = 0;
  bool eof = false, in_sync = true;
  for (;;) {
    if (!eof && len - off < 2 * kPacketSize) {
      std::memmove(buf.data(), buf.data() + off, len - off);
      len -= off;
      off = 0;
      size_t got = std::fread(buf.data() + len, 1, buf.size() - len, in);
      len += got;
      if (got == 0) {
        eof = true;
        if (std::ferror(in)) st.read_error = true;
      }
      continue;
    }
    const size_t left = len - off;
    if (left < kPacketSize) {
      if (left > 0 && buf[off] == 0x47) st.trailing_bytes = left;
      else st.skipped_bytes += left;
      return st;
    }
    // In sync, a sync byte at the boundary is a packet. Regaining sync needs a second sync byte one
    // packet later, so that a stray 0x47 inside the data is not taken for a packet start.
    const bool confirmed = left < 2 * kPacketSize || buf[off + kPacketSize] == 0x47;
    if (buf[off] == 0x47 && (in_sync || confirmed)) {
      in_sync = true;
      ++st.packets;
      packet(buf.data() + off);
      off += kPacketSize;
    } else {
      in_sync = false;
      ++st.skipped_bytes;
      ++off;
    }
  }
}

void Packetizer::put_section(uint16_t pid, const sectab_psi_section_t& s, std::vector<uint8_t>& out) {
  const size_t size = static_cast<size_t>(s.p_payload_end - s.p_data) + (s.b_syntax_indicator ? 4 : 0);
  size_t done = 0;
  bool first = true;
  while (done < size) {
    uint8_t& cc = counters_[pid];
    uint8_t pkt[kPacketSize];
    std::memset(pkt, 0xFF, sizeof pkt);
    pkt[0] = 0x47;
    pkt[1] = static_cast<uint8_t>((first ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
    pkt[2] = static_cast<uint8_t>(pid & 0xFF);
    pkt[3] = static_cast<uint8_t>(0x10 | (cc & 0x0F));
    cc = static_cast<uint8_t>((cc + 1) & 0x0F);
    size_t pos = 4;
    if (first) pkt[pos++] = 0;  // pointer_field: the section starts right after it
    const size_t n = std::min(size - done, kPacketSize - pos);
    std::memcpy(pkt + pos, s.p_data + done, n);
    done += n;
    first = false;
    out.insert(out.end(), pkt, pkt + kPacketSize);
  }
}

}  // namespace sectab_tool
