#include "check.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "monitor.hpp"

namespace sectab_tool {

namespace {

struct Limit {
  std::string_view name;
  double sectab::MonitorOptions::*seconds;
  std::string_view what;
};

constexpr Limit kLimits[] = {
    {"pat", &sectab::MonitorOptions::pat_interval, "longest PAT interval"},
    {"pmt", &sectab::MonitorOptions::pmt_interval, "longest PMT interval"},
    {"pid", &sectab::MonitorOptions::pid_period, "longest absence of a PID a PMT names"},
    {"pcr", &sectab::MonitorOptions::pcr_interval, "longest PCR interval"},
    {"pcr-jump", &sectab::MonitorOptions::pcr_jump, "largest PCR step without discontinuity_indicator"},
    {"nit-actual", &sectab::MonitorOptions::nit_actual_interval, "longest NIT actual interval"},
    {"nit-other", &sectab::MonitorOptions::nit_other_interval, "longest NIT other interval"},
    {"bat", &sectab::MonitorOptions::bat_interval, "longest BAT interval"},
    {"sdt-actual", &sectab::MonitorOptions::sdt_actual_interval, "longest SDT actual interval"},
    {"sdt-other", &sectab::MonitorOptions::sdt_other_interval, "longest SDT other interval"},
    {"eit-actual", &sectab::MonitorOptions::eit_actual_interval, "longest EIT present/following actual interval"},
    {"eit-other", &sectab::MonitorOptions::eit_other_interval, "longest EIT present/following other interval"},
    {"eit-schedule", &sectab::MonitorOptions::eit_schedule_interval, "longest EIT schedule interval"},
    {"tdt", &sectab::MonitorOptions::tdt_interval, "longest TDT interval"},
    {"tot", &sectab::MonitorOptions::tot_interval, "longest TOT interval"},
    {"section-gap", &sectab::MonitorOptions::section_gap, "shortest interval of one SI section"},
    {"unreferenced", &sectab::MonitorOptions::unreferenced_period, "longest time a PID may go unreferenced"},
};

// Shows on standard error, when it is a terminal, how far into a file of known size the check is.
class Progress {
public:
  Progress(size_t size, const char* name) : name_(name), size_(isatty(STDERR_FILENO) ? size : 0) {}
  void at(uint64_t packets) {
    if (size_ == 0) return;
    const int percent = static_cast<int>(std::min<uint64_t>(packets * sectab::kPacketSize * 100 / size_, 100));
    if (percent == percent_) return;
    percent_ = percent;
    std::fprintf(stderr, "\rsectab: checking %s: %d%%", name_, percent);
  }
  // Takes the line away again.
  void clear() {
    if (percent_ >= 0) std::fprintf(stderr, "\r\033[K");
    percent_ = -1;
  }

private:
  const char* name_;
  size_t size_;
  int percent_ = -1;
};

struct Tally {
  uint64_t count = 0;
  double first = 0;
  double last = 0;
};

class Checker {
public:
  Checker(const CheckOptions& options, std::FILE* out) : options_(options), out_(out) {}

  void operator()(const sectab::MonitorEvent& e) {
    worst_ = worst_ == 0 ? e.priority : std::min(worst_, e.priority);
    Tally& t = tallies_[{e.indicator, e.pid}];
    if (t.count++ == 0) t.first = e.time;
    t.last = e.time;
    const char* name = sectab::indicator_name(e.indicator);
    if (options_.json) {
      nlohmann::json j = {{"indicator", name}, {"priority", e.priority}, {"pid", e.pid},  {"table", e.table},
                          {"time", e.time},    {"packet", e.packet},     {"text", e.text}};
      std::fprintf(out_, "%s\n", j.dump().c_str());
    } else {
      std::fprintf(out_, "%.6f s packet %llu PID 0x%04X %s (priority %d)%s%s: %s\n", e.time,
                   static_cast<unsigned long long>(e.packet), e.pid, name, e.priority, *e.table ? " " : "", e.table,
                   e.text.c_str());
    }
  }

  void summary() const {
    for (const auto& [key, t] : tallies_) {
      const char* name = sectab::indicator_name(key.first);
      if (options_.json) {
        nlohmann::json j = {{"summary", name},   {"priority", sectab::indicator_priority(key.first)},
                            {"pid", key.second}, {"count", t.count},
                            {"first", t.first},  {"last", t.last}};
        std::fprintf(out_, "%s\n", j.dump().c_str());
      } else {
        std::fprintf(out_, "summary: %s PID 0x%04X: %llu, first at %.6f s, last at %.6f s\n", name, key.second,
                     static_cast<unsigned long long>(t.count), t.first, t.last);
      }
    }
  }

  int status() const { return worst_ == 0 ? kCheckClean : worst_ == 1 ? kCheckPriority1 : kCheckPriority2; }

private:
  CheckOptions options_;
  std::FILE* out_;
  int worst_ = 0; // the highest priority seen (1 before 2), 0 for none
  std::map<std::pair<sectab::Indicator, uint16_t>, Tally> tallies_;
};

} // namespace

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

bool parse_limit(const std::string& item, sectab::MonitorOptions& options) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  const std::string_view name(item.data(), eq);
  const std::string value = item.substr(eq + 1);
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) return false;
  for (const Limit& l : kLimits) {
    if (l.name != name) continue;
    options.*l.seconds = seconds;
    return true;
  }
  return false;
}

std::string limit_help() {
  const sectab::MonitorOptions defaults;
  std::string text;
  for (const Limit& l : kLimits) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-13s %s, %g s by default\n", std::string(l.name).c_str(),
                  std::string(l.what).c_str(), defaults.*l.seconds);
    text += line;
  }
  return text;
}

namespace {

// A file mapped into memory whole, or nothing (standard input, a pipe, an empty file, a failed
// mapping): such input is read in blocks.
class MappedFile {
public:
  explicit MappedFile(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return;
    data_ = static_cast<const uint8_t*>(map);
    size_ = static_cast<size_t>(st.st_size);
    madvise(map, size_, MADV_SEQUENTIAL);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  // The pages before `offset` are read: they leave the process's memory (the file keeps them), so
  // that a file of any size is checked in the memory of a window of it. rewind() starts the count
  // from the beginning again.
  void rewind() const { released_ = 0; }
  void done_before(size_t offset) const {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t end = offset / page * page;
    if (end > released_) {
      madvise(const_cast<uint8_t*>(data_) + released_, end - released_, MADV_DONTNEED);
      released_ = end;
    }
  }

private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  mutable size_t released_ = 0;
};

// Reads what there is, up to `size` bytes, going on after a signal; 0 at the end, -1 on an error.
ssize_t read_some(int fd, uint8_t* p, size_t size) {
  for (;;) {
    const ssize_t n = read(fd, p, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The packets as they come, a sync byte expected every 188 bytes: a byte lost or added shows as
// lost sync rather than being skipped.
int check_input(int fd, const MappedFile& file, const char* name, const CheckOptions& options, std::FILE* out) {
  const std::span<const uint8_t> mapped = file.bytes();
  // A file without PCRs is timed from its first packet on: a first look gives the bit rate its
  // TDT/TOT times show (standard input is timed from the moment they show it).
  constexpr size_t kWindow = sectab::kPacketSize * 87381; // about 16 MB
  const size_t whole = mapped.size() - mapped.size() % sectab::kPacketSize;
  sectab::MonitorOptions monitor_options = options.monitor;
  const double estimated = monitor_options.bitrate > 0 || mapped.empty() ? 0 : estimated_bitrate(mapped);
  file.done_before(whole);
  file.rewind();
  if (estimated > 0) monitor_options.bitrate = estimated;
  sectab::Monitor monitor(Checker(options, out), monitor_options);
  Progress progress(mapped.size(), name);
  size_t rest = 0; // bytes of an incomplete packet at the end
  int read_errno = 0;
  if (!mapped.empty()) {
    for (size_t at = 0; at < whole; at += kWindow) {
      monitor.push(mapped.subspan(at, std::min(kWindow, whole - at)));
      file.done_before(at);
      progress.at(monitor.packets());
    }
    file.done_before(whole);
    rest = mapped.size() - whole;
  } else {
    // Read in blocks; what a short read leaves of a packet is completed by the next one.
    std::vector<uint8_t> block(sectab::kPacketSize * 512);
    for (;;) {
      const ssize_t n = read_some(fd, block.data() + rest, block.size() - rest);
      if (n <= 0) {
        if (n < 0) read_errno = errno;
        break;
      }
      rest += static_cast<size_t>(n);
      const size_t whole = rest - rest % sectab::kPacketSize;
      monitor.push(std::span<const uint8_t>(block.data(), whole));
      std::memmove(block.data(), block.data() + whole, rest - whole);
      rest -= whole;
    }
  }
  progress.clear();
  monitor.sink().summary();
  std::fflush(out);
  if (read_errno != 0) {
    std::fprintf(stderr, "sectab: error reading %s: %s\n", name, std::strerror(read_errno));
    return kCheckFailed;
  }
  if (rest > 0) std::fprintf(stderr, "sectab: %s ends with an incomplete packet of %zu bytes\n", name, rest);
  if (estimated > 0 || monitor.time_base() == sectab::TimeBase::estimated)
    std::fprintf(stderr,
                 "sectab: %s has no PCR: its times come from the packet positions at %.0f bit/s, estimated "
                 "from its TDT/TOT\n",
                 name, monitor.bitrate());
  else if (monitor.time_base() == sectab::TimeBase::none && monitor.packets() > 0)
    std::fprintf(stderr,
                 "sectab: %s has no PCR and no TDT/TOT to time it: no interval was checked (give "
                 "--bitrate)\n",
                 name);
  return monitor.sink().status();
}

} // namespace

int check_file(const std::string& path, const CheckOptions& options, std::FILE* out) {
  const bool use_stdin = path == "-";
  const char* name = use_stdin ? "standard input" : path.c_str();
  const int fd = use_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", name, std::strerror(errno));
    return kCheckFailed;
  }
  int status = kCheckFailed;
  {
    const MappedFile file(fd);
    status = check_input(fd, file, name, options, out);
  }
  if (!use_stdin) close(fd);
  return status;
}

} // namespace sectab_tool
