#include "check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "monitor.hpp"

namespace sectab_tool {

namespace {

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

int check_file(const std::string& path, const CheckOptions& options, std::FILE* out) {
  const bool use_stdin = path == "-";
  std::FILE* in = use_stdin ? stdin : std::fopen(path.c_str(), "rb");
  const char* name = use_stdin ? "standard input" : path.c_str();
  if (in == nullptr) {
    std::fprintf(stderr, "sectab: cannot open %s: %s\n", name, std::strerror(errno));
    return kCheckFailed;
  }
  sectab::MonitorOptions monitor_options;
  monitor_options.bitrate = options.bitrate;
  sectab::Monitor monitor(Checker(options, out), monitor_options);
  // The packets as they come, a sync byte expected every 188 bytes: a byte lost or added shows
  // as lost sync rather than being skipped.
  uint8_t packet[sectab::kPacketSize];
  size_t got = 0;
  for (;;) {
    got = std::fread(packet, 1, sizeof packet, in);
    if (got < sizeof packet) break;
    monitor.push(packet);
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
  return monitor.sink().status();
}

} // namespace sectab_tool
