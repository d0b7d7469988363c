// Packet, section, table and error counts of `sectab dump --stats`.
#include "stats.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "sectab.hpp"

namespace sectab_tool {

void StreamStats::packet(const uint8_t* p) {
  ++packets_;
  const uint16_t pid = sectab::packet_pid(p);
  Pid& s = pids_[pid];
  ++s.packets;
  if (pid != 0x1FFF && s.continuity.next(p) == sectab::ContinuityCounter::Result::error) ++s.continuity_errors;
}

Node StreamStats::node() const {
  // A PID that the dump decodes but the stream never carries is no PID of the stream.
  uint64_t pids = 0, sections = 0, continuity_errors = 0, crc_errors = 0;
  for (const auto& [pid, s] : pids_) {
    pids += s.packets > 0 ? 1 : 0;
    sections += s.sections;
    continuity_errors += s.continuity_errors;
    crc_errors += s.crc_errors;
  }
  Node n = Node::object();
  n.num("packets", packets_).num("pids", pids).num("sections", sections);
  n.num("continuity_errors", continuity_errors).num("crc_errors", crc_errors);
  Node& tables = n.add(Node::object("tables"));
  for (const char* type : kTableTypes) {
    const auto it = tables_.find(type);
    tables.num(type, it == tables_.end() ? 0 : it->second);
  }
  Node& per_pid = n.add(Node::array("per_pid"));
  for (const auto& [pid, s] : pids_) {
    if (s.packets == 0) continue;
    Node& e = per_pid.add(Node::object());
    e.num("pid", pid, Node::Style::Hex16).num("packets", s.packets).num("continuity_errors", s.continuity_errors);
    e.num("decoded", s.decoded ? 1 : 0).num("sections", s.sections).num("crc_errors", s.crc_errors);
  }
  return n;
}

bool DiagnosticTap::start(bool forward) {
  if (capture_ >= 0) return true;
  forward_ = forward;
  int file = memfd_create("sectab-diagnostics", MFD_CLOEXEC);
  if (file < 0) return false;
  const int original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (original < 0 || dup2(file, STDERR_FILENO) < 0) {
    if (original >= 0) close(original);
    close(file);
    return false;
  }
  capture_ = file;
  original_ = original;
  if (ftruncate(capture_, kWindow) == 0) {
    void* map = mmap(nullptr, kWindow, PROT_READ, MAP_SHARED, capture_, 0);
    if (map != MAP_FAILED) window_ = static_cast<const char*>(map);
  }
  return true;
}

namespace {

// Writes all of the bytes, going on after a signal or a short write; gives up on any other error,
// as a write to standard error would.
void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    p += done;
    n -= static_cast<size_t>(done);
  }
}

} // namespace

uint64_t DiagnosticTap::drain() {
  if (capture_ < 0 || (window_ != nullptr && window_[0] == 0)) return 0;
  // The library's writes and ours share the file's offset: it is the size of what is waiting.
  const off_t size = lseek(capture_, 0, SEEK_CUR);
  if (size <= 0) return 0;
  std::string_view all;
  if (window_ != nullptr && static_cast<size_t>(size) <= kWindow) {
    all = {window_, static_cast<size_t>(size)};
  } else {
    overflow_.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < overflow_.size()) {
      const ssize_t n = pread(capture_, overflow_.data() + got, overflow_.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    all = {overflow_.data(), got};
  }
  if (forward_) write_all(original_, all.data(), all.size());
  uint64_t bad_crc = 0;
  static constexpr std::string_view kPrefix = "libsectab error (";
  static constexpr std::string_view kBadCrc = "): Bad CRC_32 (";
  for (size_t start = 0; start < all.size();) {
    const size_t end = std::min(all.find('\n', start), all.size());
    const std::string_view line = all.substr(start, end - start);
    if (line.substr(0, kPrefix.size()) == kPrefix && line.find(kBadCrc) != std::string_view::npos) ++bad_crc;
    if (!forward_) ++held_back_;
    start = end + 1;
  }
  reset();
  return bad_crc;
}

// Truncation zeroes the mapped bytes; the file then grows back to the mapped size, so that the
// mapping never lies past its end.
void DiagnosticTap::reset() {
  if (ftruncate(capture_, 0) != 0) return;
  lseek(capture_, 0, SEEK_SET);
  if (window_ != nullptr && ftruncate(capture_, kWindow) != 0) unmap();
}

void DiagnosticTap::unmap() {
  if (window_ == nullptr) return;
  munmap(const_cast<char*>(window_), kWindow);
  window_ = nullptr;
}

void DiagnosticTap::stop() {
  if (capture_ < 0) return;
  drain();
  unmap();
  dup2(original_, STDERR_FILENO);
  close(original_);
  close(capture_);
  capture_ = original_ = -1;
}

} // namespace sectab_tool
