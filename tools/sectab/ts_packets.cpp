// Packet input with resynchronisation.
#include "ts_packets.hpp"

#include <cerrno>
#include <cstring>

namespace sectab_tool {

ReadStats read_packets(std::FILE* in, const std::function<void(const uint8_t*)>& packet) {
  ReadStats st;
  std::vector<uint8_t> buf(kPacketSize * 2048);
  size_t len = 0, off = 0;
  // The first packet needs the same confirmation as one found after lost bytes.
  bool eof = false, in_sync = false;
  // A sync byte at `pos` starts a packet for certain when the byte one packet later is a sync byte as
  // well, or when the input ends exactly there. Until the end of the input the buffer holds at least
  // two packets from `off`, so the byte one packet after any position of the current packet is there.
  auto confirmed = [&](size_t pos) {
    if (buf[pos] != 0x47) return false;
    if (pos + kPacketSize < len) return buf[pos + kPacketSize] == 0x47;
    return eof && pos + kPacketSize == len;
  };
  // In sync, a packet whose successor does not start with a sync byte is still taken (bytes that do not
  // belong to the stream may follow it), unless a confirmed packet begins inside it: then it is the
  // torn start of a packet and the stream goes on from that inner sync byte.
  auto torn = [&](size_t pos) {
    for (size_t k = 1; k < kPacketSize; ++k)
      if (confirmed(pos + k)) return true;
    return false;
  };
  for (;;) {
    if (!eof && len - off < 2 * kPacketSize) {
      std::memmove(buf.data(), buf.data() + off, len - off);
      len -= off;
      off = 0;
      size_t got = std::fread(buf.data() + len, 1, buf.size() - len, in);
      len += got;
      if (got == 0) {
        eof = true;
        if (std::ferror(in)) {
          st.read_error = true;
          st.read_errno = errno;
        }
      }
      continue;
    }
    const size_t left = len - off;
    if (left < kPacketSize) {
      // Only a stream that was in sync up to here ends in a cut packet; anything else is more lost bytes.
      if (left > 0 && in_sync && buf[off] == 0x47) st.trailing_bytes = left;
      else st.skipped_bytes += left;
      return st;
    }
    // Out of sync a lone 0x47 proves nothing (text and payload bytes hold them): regaining sync needs
    // the confirmation.
    const bool take = confirmed(off) || (in_sync && buf[off] == 0x47 && !torn(off));
    if (take) {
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

}  // namespace sectab_tool
