#include "stream_input.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "monitor.hpp"

namespace sectab_tool {

namespace {

// The packet's PCR flag, and the UTC_time of a TDT or TOT that starts in it (null for none).
bool has_pcr(const uint8_t* p) {
  return p[0] == 0x47 && (p[3] & 0x20) != 0 && p[4] >= 7 && (p[5] & 0x10) != 0;
}

const uint8_t* utc_time_in(const uint8_t* p) {
  if (p[0] != 0x47 || sectab::packet_pid(p) != 0x14 || (p[1] & 0x40) == 0 || (p[3] & 0x10) == 0) return nullptr;
  const size_t at = 4 + ((p[3] & 0x20) != 0 ? 1u + p[4] : 0u);
  if (at >= sectab::kPacketSize || at + 1 + p[at] + 8 > sectab::kPacketSize) return nullptr;
  const uint8_t* section = p + at + 1 + p[at];
  return section[0] == 0x70 || section[0] == 0x73 ? section + 3 : nullptr;
}

// Reads what there is, up to `size` bytes, going on after a signal; 0 at the end, -1 on an error.
ssize_t read_some(int fd, uint8_t* p, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, p, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// How far into a file of known size the reading is, on standard error when it is a terminal.
class Progress {
public:
  Progress(uint64_t size, const char* name) : name_(name), size_(isatty(STDERR_FILENO) ? size : 0) {}
  ~Progress() {
    if (percent_ >= 0) std::fprintf(stderr, "\r\033[K");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void at(uint64_t bytes) {
    if (size_ == 0) return;
    const int percent = static_cast<int>(std::min<uint64_t>(bytes * 100 / size_, 100));
    if (percent == percent_) return;
    percent_ = percent;
    std::fprintf(stderr, "\rsectab: reading %s: %d%%", name_, percent);
  }

private:
  const char* name_;
  uint64_t size_;
  int percent_ = -1;
};

} // namespace

double estimated_bitrate(std::span<const uint8_t> ts) {
  // The first TDT/TOT, looked for from the start until a PCR shows the stream has them: PCRs come
  // at least every 100 ms, so 10000 packets after that TDT (100 ms at 150 Mbit/s) would show one.
  constexpr size_t kPcrWithin = 10000;
  const size_t n = ts.size() / sectab::kPacketSize;
  const auto packet = [&](size_t k) { return ts.data() + k * sectab::kPacketSize; };
  size_t first = n;
  for (size_t k = 0; k < n && (first == n || k < first + kPcrWithin); ++k) {
    if (has_pcr(packet(k))) return 0;
    if (first == n && utc_time_in(packet(k)) != nullptr) first = k;
  }
  if (first == n) return 0;
  // The last one, looked for from the end: the rate between the two.
  for (size_t k = n; k-- > first;) {
    const uint8_t* utc = utc_time_in(packet(k));
    if (utc == nullptr) continue;
    sectab::UtcClock clock;
    clock.take(first, utc_time_in(packet(first)));
    return clock.take(k, utc) ? clock.bitrate() : 0;
  }
  return 0;
}

StreamInput::~StreamInput() {
  if (map_ != nullptr) munmap(const_cast<uint8_t*>(map_), size_);
  if (own_fd_) close(fd_);
}

bool StreamInput::open(const std::string& path) {
  const bool use_stdin = path == "-";
  name_ = use_stdin ? "standard input" : path;
  fd_ = use_stdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", name_.c_str(), std::strerror(errno));
    return false;
  }
  own_fd_ = !use_stdin;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return true;
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map == MAP_FAILED) return true; // read in blocks like a pipe
  map_ = static_cast<const uint8_t*>(map);
  size_ = static_cast<size_t>(st.st_size);
  madvise(map, size_, MADV_SEQUENTIAL);
  return true;
}

double StreamInput::file_bitrate() const {
  if (map_ == nullptr) return 0;
  const double bitrate = estimated_bitrate({map_, size_});
  // The pages the estimate looked at leave the process's memory (the file keeps them).
  madvise(const_cast<uint8_t*>(map_), size_, MADV_DONTNEED);
  return bitrate;
}

bool StreamInput::read(const std::function<void(std::span<const uint8_t>)>& packets, bool progress) {
  Progress shown(progress ? size_ : 0, name());
  // Blocks as the bytes come (all of a block at once from a file); what a short read leaves of a
  // packet is completed by the next one. A file is read rather than mapped: a copy into one block
  // costs less than the page faults of a mapping, and the memory stays that of the block.
  // About 1 MB for a file (no more than the file), 96 KB for a pipe.
  const size_t count = size_ > 0 ? std::min<size_t>(5577, size_ / sectab::kPacketSize + 1) : 512;
  std::vector<uint8_t> block(sectab::kPacketSize * count);
  for (;;) {
    const ssize_t n = read_some(fd_, block.data() + rest_, block.size() - rest_);
    if (n < 0) {
      std::fprintf(stderr, "sectab: error reading %s: %s\n", name(), std::strerror(errno));
      return false;
    }
    if (n == 0) return true;
    bytes_ += static_cast<uint64_t>(n);
    rest_ += static_cast<size_t>(n);
    const size_t whole = rest_ - rest_ % sectab::kPacketSize;
    packets({block.data(), whole});
    std::memmove(block.data(), block.data() + whole, rest_ - whole);
    rest_ -= whole;
    shown.at(bytes_);
  }
}

} // namespace sectab_tool
