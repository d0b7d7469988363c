#include "check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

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
  Progress(std::FILE* in, const char* name) : name_(name) {
    struct stat st;
    if (isatty(STDERR_FILENO) && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      size_ = static_cast<uint64_t>(st.st_size);
  }
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }
  void at(uint64_t packets) {
    // Every 16384 packets (3 MB): a look at the count costs nothing in between.
    if (size_ == 0 || (packets & 0x3FFF) != 0) return;
    const int percent = static_cast<int>(packets * sectab::kPacketSize * 100 / size_);
    if (shown_ && percent == percent_) return;
    percent_ = percent;
    shown_ = true;
    std::fprintf(stderr, "\rsectab: checking %s: %d%%", name_, std::min(percent, 100));
  }

private:
  const char* name_;
  uint64_t size_ = 0;
  int percent_ = -1;
  bool shown_ = false;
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

double estimated_bitrate(std::FILE* in) {
  struct stat st;
  if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  sectab::UtcClock clock;
  uint8_t p[sectab::kPacketSize];
  for (uint64_t index = 0; std::fread(p, 1, sizeof p, in) == sizeof p; ++index) {
    const bool adaptation = (p[3] & 0x20) != 0;
    if (p[0] != 0x47) continue;
    if (adaptation && p[4] >= 7 && (p[5] & 0x10) != 0) { // a PCR: the monitor times the stream by it
      clock = {};
      break;
    }
    // A TDT or TOT starting in the packet, its UTC_time within it.
    if (sectab::packet_pid(p) != 0x14 || (p[1] & 0x40) == 0 || (p[3] & 0x10) == 0) continue;
    const size_t at = 4 + (adaptation ? 1u + p[4] : 0u);
    if (at >= sizeof p || at + 1 + p[at] + 8 > sizeof p) continue;
    const uint8_t* section = p + at + 1 + p[at];
    if (section[0] == 0x70 || section[0] == 0x73) clock.take(index, section + 3);
  }
  std::clearerr(in);
  std::rewind(in);
  return clock.bitrate();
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

int check_file(const std::string& path, const CheckOptions& options, std::FILE* out) {
  const bool use_stdin = path == "-";
  std::FILE* in = use_stdin ? stdin : std::fopen(path.c_str(), "rb");
  const char* name = use_stdin ? "standard input" : path.c_str();
  if (in == nullptr) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", name, std::strerror(errno));
    return kCheckFailed;
  }
  // A file without PCRs is timed from its first packet on: a first reading gives the bit rate its
  // TDT/TOT times show (standard input is timed from the moment they show it).
  sectab::MonitorOptions monitor_options = options.monitor;
  const double estimated = use_stdin || monitor_options.bitrate > 0 ? 0 : estimated_bitrate(in);
  if (estimated > 0) monitor_options.bitrate = estimated;
  sectab::Monitor monitor(Checker(options, out), monitor_options);
  // The packets as they come, a sync byte expected every 188 bytes: a byte lost or added shows
  // as lost sync rather than being skipped.
  uint8_t packet[sectab::kPacketSize];
  size_t got = 0;
  {
    Progress progress(in, name);
    for (;;) {
      got = std::fread(packet, 1, sizeof packet, in);
      if (got < sizeof packet) break;
      monitor.push(packet);
      progress.at(monitor.packets());
    }
  }
  const bool failed = std::ferror(in) != 0;
  const int read_errno = errno;
  if (!use_stdin) std::fclose(in);
  monitor.sink().summary();
  std::fflush(out);
  if (failed) {
    std::fprintf(stderr, "sectab: error reading %s: %s\n", name, std::strerror(read_errno));
    return kCheckFailed;
  }
  if (got > 0) std::fprintf(stderr, "sectab: %s ends with an incomplete packet of %zu bytes\n", name, got);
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

} // namespace sectab_tool
