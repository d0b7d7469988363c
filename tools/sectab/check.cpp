/*
 * Runs a stream through the library's monitor and turns what it reports into output lines and an
 * exit status. check_file opens the input, settles the bit rate and gives the monitor a Checker as
 * its sink; packets are pushed as they are read, and each event calls the Checker, which prints it
 * and adds it to a tally. The tallies and the worst priority live in the Checker the monitor
 * holds, so the summary and the status are asked of monitor.sink(), once the reading has ended.
 * One table of limits serves both the parsing of --limit items and their help text.
 */
#include "check.hpp"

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
#include "stream_input.hpp"

namespace sectab_tool {

namespace {

// The pointer to member lets one row write the option in the caller's MonitorOptions and read its
// default from a fresh one. Names must be unique, since parse_limit stops at the first match.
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

struct Tally {
  uint64_t count = 0;
  double first = 0;
  double last = 0;
};

class Checker {
public:
  Checker(const CheckOptions& options, std::FILE* out) : options_(options), out_(out) {}

  void operator()(const sectab::MonitorEvent& e) {
    // 0 stands for no event yet, so the first priority is taken as it is; a plain minimum would
    // stay at 0. After that the smaller number wins: priorities 2, 1, 3 leave 1.
    worst_ = worst_ == 0 ? e.priority : std::min(worst_, e.priority);
    // The first event of an indicator on a PID creates a zeroed entry, and the count of 0 is what
    // tells that its time is also the first time.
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
    // The map's order puts the lines by indicator and then by PID, not by the time of the events.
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

  // Any worst priority other than 0 and 1 gives the same status, so a stream with only priority 3
  // events also ends with kCheckPriority2.
  int status() const { return worst_ == 0 ? kCheckClean : worst_ == 1 ? kCheckPriority1 : kCheckPriority2; }

private:
  CheckOptions options_;
  std::FILE* out_;
  int worst_ = 0; // the highest priority seen (1 before 2), 0 for none
  std::map<std::pair<sectab::Indicator, uint16_t>, Tally> tallies_;
};

} // namespace

bool parse_limit(const std::string& item, sectab::MonitorOptions& options) {
  const size_t eq = item.find('=');
  if (eq == std::string::npos) return false;
  const std::string_view name(item.data(), eq);
  const std::string value = item.substr(eq + 1);
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // The comparison is negated so that "nan", which strtod accepts, fails too; "inf" fails the
  // upper bound. Text left after the number, as in "5s", is seen through end. The options are
  // untouched on each failure.
  if (value.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) return false;
  for (const Limit& l : kLimits) {
    if (l.name != name) continue;
    // "pat=0.5" matches the first row and sets pat_interval to 0.5. A later item with the same
    // name overwrites it.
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
    // A string_view need not end in a null character, so name and text are copied into strings for
    // the %s conversions.
    std::snprintf(line, sizeof line, "  %-13s %s, %g s by default\n", std::string(l.name).c_str(),
                  std::string(l.what).c_str(), defaults.*l.seconds);
    text += line;
  }
  return text;
}

int check_file(const std::string& path, const CheckOptions& options, std::FILE* out) {
  StreamInput input;
  if (!input.open(path)) return kCheckFailed;
  // A file without PCRs is timed from its first packet on, at the bit rate its TDT/TOT times show
  // (standard input from the moment they show it).
  sectab::MonitorOptions monitor_options = options.monitor;
  // A bit rate given by the caller wins and no estimate is made. Otherwise a positive estimate
  // must be in the options before the monitor is built from them.
  const double estimated = monitor_options.bitrate > 0 ? 0 : input.file_bitrate();
  if (estimated > 0) monitor_options.bitrate = estimated;
  sectab::Monitor monitor(Checker(options, out), monitor_options);
  const bool read = input.read([&](std::span<const uint8_t> packets) { monitor.push(packets); }, true);
  // The summary comes before the test of the read result, so a stream that breaks off in the
  // middle still gets the tallies of what was read, though the status is kCheckFailed.
  monitor.sink().summary();
  std::fflush(out);
  if (!read) return kCheckFailed;
  const char* name = input.name();
  if (input.rest() > 0)
    std::fprintf(stderr, "sectab: %s ends with an incomplete packet of %zu bytes\n", name, input.rest());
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
