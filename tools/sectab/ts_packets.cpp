// Packet input with resynchronisation.
#include "ts_packets.hpp"

#include <cerrno>
#include <cstring>

namespace sectab_tool {

void PacketReader::feed(std::span<const uint8_t> bytes) {
  // The bytes already taken are dropped before new ones are appended, so that the buffer holds at
  // most two packets and the new piece.
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(off_));
  off_ = 0;
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  take();
}

void PacketReader::finish() {
  eof_ = true;
  take();
}

void PacketReader::take() {
  const size_t len = buf_.size();
  // A sync byte at `pos` starts a packet for certain when the byte one packet later is a sync byte as
  // well, or when the input ends exactly there. Until the end of the input a position is taken only
  // with two packets from it in the buffer, so the byte one packet after any position of the
  // current packet is there.
  auto confirmed = [&](size_t pos) {
    if (buf_[pos] != 0x47) return false;
    if (pos + kPacketSize < len) return buf_[pos + kPacketSize] == 0x47;
    return eof_ && pos + kPacketSize == len;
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
    const size_t left = len - off_;
    if (!eof_ && left < 2 * kPacketSize) return;
    if (left < kPacketSize) {
      // Only a stream that was in sync up to here ends in a cut packet; anything else is more lost bytes.
      if (left > 0 && in_sync_ && buf_[off_] == 0x47)
        stats_.trailing_bytes = left;
      else
        stats_.skipped_bytes += left;
      off_ = len;
      return;
    }
    // Out of sync a lone 0x47 proves nothing (text and payload bytes hold them): regaining sync needs
    // the confirmation.
    const bool take = confirmed(off_) || (in_sync_ && buf_[off_] == 0x47 && !torn(off_));
    if (take) {
      in_sync_ = true;
      ++stats_.packets;
      packet_(buf_.data() + off_);
      off_ += kPacketSize;
    } else {
      in_sync_ = false;
      ++stats_.skipped_bytes;
      ++off_;
    }
  }
}

ReadStats read_packets(std::FILE* in, const std::function<void(const uint8_t*)>& packet) {
  PacketReader reader(packet);
  std::vector<uint8_t> buf(kPacketSize * 2048);
  bool read_error = false;
  int read_errno = 0;
  for (;;) {
    const size_t got = std::fread(buf.data(), 1, buf.size(), in);
    if (got == 0) {
      read_error = std::ferror(in) != 0;
      read_errno = read_error ? errno : 0;
      break;
    }
    reader.feed(std::span(buf.data(), got));
  }
  reader.finish();
  ReadStats st = reader.stats();
  st.read_error = read_error;
  st.read_errno = read_errno;
  return st;
}

}  // namespace sectab_tool
