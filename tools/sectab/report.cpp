// `sectab report`: reads a stream once through the monitor and the dump's decoders, keeps what the
// page shows, and writes the page when it is whole.
#include "report.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "check.hpp"
#include "dump.hpp"
#include "monitor.hpp"
#include "node.hpp"
#include "report_data.hpp"
#include "stats.hpp"
#include "stream_input.hpp"

namespace sectab_tool {

namespace {

// The days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The decimal number of the digits text[at..at+n), none when one is no digit.
std::optional<unsigned> digits(std::string_view text, size_t at, size_t n) {
  unsigned v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return v;
}

// "HH:MM:SS" at `at`, in seconds.
std::optional<int64_t> clock_seconds(std::string_view text, size_t at) {
  const auto h = digits(text, at, 2), m = digits(text, at + 3, 2), s = digits(text, at + 6, 2);
  if (!h || !m || !s || text[at + 2] != ':' || text[at + 5] != ':') return std::nullopt;
  return int64_t{*h} * 3600 + int64_t{*m} * 60 + int64_t{*s};
}

// The event name of an event's short_event_descriptor (tag 0x4D), the first one that has a name.
std::string event_name(const nlohmann::json& event) {
  constexpr int kShortEventTag = 0x4D;
  for (const auto& d : event.value("descriptors", nlohmann::json::array()))
    if (d.value("tag", 0) == kShortEventTag && d.contains("decoded")) {
      std::string name = d["decoded"].value("event_name", "");
      if (!name.empty()) return name;
    }
  return {};
}

class Collector {
public:
  Collector(StreamReport& r, const ReportOptions& options)
      : r_(r), monitor_(EventSink{&r}, monitor_options(options)), dump_(DumpOptions{}, [this](Node&& tree) {
          // A decoder's callback lets no exception out: a table the page cannot read is left out,
          // and said once at the end.
          try {
            table(nlohmann::json::parse(render_json(tree)));
          } catch (const nlohmann::json::exception& e) {
            if (unread_.empty()) unread_ = e.what();
          }
        }) {
    dump_.show_sections([this](uint16_t pid, const sectab_psi_section_t& s) { section(pid, s); });
  }

  void push(const uint8_t* p) {
    const uint64_t index = monitor_.packets();
    monitor_.push(p);
    r_.now = monitor_.time();
    r_.clock.add(index, r_.now);
    if (p[0] == 0x47) {
      const uint16_t pid = sectab::packet_pid(p);
      ++r_.pid_packets[pid];
      if ((p[3] >> 6) != 0) r_.pid_scrambled[pid] = true;
      ++synced_;
    }
    dump_.push(p);
    if (tapped_) tap_.drain();
  }

  // The library's own lines on what its decoders met (continuity, CRC_32) say again what the
  // monitor finds and the page shows: they are held back while the stream is read, and counted.
  void hold_back_diagnostics() { tapped_ = tap_.start(false); }

  // False when no packet had a sync byte.
  bool finish() {
    tap_.stop();
    if (tapped_ && tap_.held_back() > 0)
      std::fprintf(stderr, "sectab: %llu lines of decoder diagnostics held back; the page shows the stream's errors\n",
                   static_cast<unsigned long long>(tap_.held_back()));
    tapped_ = false;
    if (!unread_.empty()) std::fprintf(stderr, "sectab: a table is left out of the report: %s\n", unread_.c_str());
    r_.packets = monitor_.packets();
    r_.duration = monitor_.time();
    // A bit rate estimated before the reading reached the monitor as a given one.
    r_.time_base = r_.bitrate_estimated ? sectab::TimeBase::estimated : monitor_.time_base();
    r_.bitrate = monitor_.bitrate();
    return synced_ > 0;
  }

private:
  struct EventSink {
    StreamReport* r;
    void operator()(const sectab::MonitorEvent& e) const {
      IndicatorRecord& rec = r->indicators[static_cast<size_t>(e.indicator)];
      if (rec.count++ == 0) rec.first = e.time;
      rec.last = e.time;
      rec.events.add(e.packet);
      ++rec.pids[e.pid];
      ++r->events;
      if (r->listed.size() < StreamReport::kMaxListed)
        r->listed.push_back({e.indicator, e.pid, e.time, e.packet, e.text});
    }
  };

  static sectab::MonitorOptions monitor_options(const ReportOptions& options) { return options.monitor; }

  void section(uint16_t pid, const sectab_psi_section_t& s) {
    const bool long_form = s.b_syntax_indicator != 0;
    const LaneKey key{pid, s.i_table_id, long_form ? s.i_extension : 0};
    auto it = r_.lanes.find(key);
    if (it == r_.lanes.end()) {
      if (r_.lanes.size() >= StreamReport::kMaxLanes) {
        ++r_.lanes_left_out;
        return;
      }
      it = r_.lanes.emplace(key, Lane{}).first;
    }
    Lane& lane = it->second;
    const double now = r_.now;
    if (lane.sections++ == 0) lane.first = now;
    lane.last = now;
    lane.arrivals.add(monitor_.packets() - 1);
    if (!long_form || (s.i_number == 0 && s.b_current_next != 0)) {
      if (lane.last_start) {
        const double gap = now - *lane.last_start;
        lane.min_interval = lane.intervals == 0 ? gap : std::min(lane.min_interval, gap);
        lane.max_interval = lane.intervals == 0 ? gap : std::max(lane.max_interval, gap);
        lane.sum_interval += gap;
        ++lane.intervals;
      }
      lane.last_start = now;
    }
    // A version sent ahead as not yet current (current_next_indicator 0) is no change of the table.
    if (long_form && s.b_current_next != 0 && s.i_version != lane.version) {
      lane.version = s.i_version;
      if (lane.changes.size() < Lane::kMaxChanges)
        lane.changes.push_back({monitor_.packets() - 1, s.i_version});
      else
        ++lane.changes_left_out;
    }
  }

  // The right operand of an assignment is evaluated first: each key is read before its table is
  // moved into the map.
  void table(nlohmann::json t) {
    const std::string type = t.value("table", "");
    const auto id = static_cast<uint8_t>(t.value("table_id", 0));
    const auto u16 = [&t](const char* member) { return t.value(member, uint16_t{0}); };
    if (type == "pat") {
      r_.pat = std::move(t);
    } else if (type == "cat") {
      r_.cat = std::move(t);
    } else if (type == "pmt") {
      const uint16_t number = u16("program_number");
      r_.pmts[number] = std::move(t);
    } else if (type == "sdt") {
      const std::pair<uint8_t, uint16_t> key{id, u16("ts_id")};
      r_.sdts[key] = std::move(t);
    } else if (type == "nit") {
      const std::pair<uint8_t, uint16_t> key{id, u16("network_id")};
      r_.nits[key] = std::move(t);
    } else if (type == "bat") {
      const uint16_t bouquet = u16("bouquet_id");
      if (!t.contains("activated")) r_.bats[bouquet] = std::move(t);
    } else if (type == "eit") {
      eit(t, id);
    } else if (type == "tdt" || type == "tot") {
      const std::string utc = t.value("utc_time", "");
      r_.utc_time = utc;
      if (!r_.first_utc) r_.first_utc = utc_seconds(utc);
    } else if (type == "sis") {
      r_.splice_pids[u16("pid")] = "SCTE 35 splice information";
    }
  }

  // The events of an EIT into the guide of its service: present/following (table_id 0x4E, 0x4F)
  // apart from the schedule (0x50 to 0x6F).
  void eit(const nlohmann::json& t, uint8_t table_id) {
    constexpr uint8_t kFirstSchedule = 0x50;
    const ServiceKey key{t.value("network_id", uint16_t{0}), t.value("ts_id", uint16_t{0}),
                         t.value("service_id", uint16_t{0})};
    for (const auto& e : t.value("events", nlohmann::json::array())) {
      const auto start = utc_seconds(e.value("start_time", ""));
      const auto duration = duration_seconds(e.value("duration", ""));
      if (!start || !duration) continue;
      GuideService& service = r_.guide[key];
      auto& events = table_id >= kFirstSchedule ? service.schedule : service.present_following;
      const std::pair<int64_t, uint16_t> at{*start, e.value("event_id", uint16_t{0})};
      if (!events.contains(at)) {
        if (r_.guide_events >= StreamReport::kMaxGuideEvents) {
          ++r_.guide_left_out;
          continue;
        }
        ++r_.guide_events;
      }
      events[at] = GuideEvent{*start, *duration, event_name(e)};
    }
  }

  StreamReport& r_;
  uint64_t synced_ = 0;
  std::string unread_; // why the first table left out was
  DiagnosticTap tap_;
  bool tapped_ = false;
  sectab::Monitor<EventSink> monitor_;
  Dump dump_; // last: its decoders call back into the members above
};

// Writes the whole page to a file beside the output and renames it into place, so that the output
// is either the whole page or left as it was.
int write_page(const std::string& out_path, const std::string& page) {
  if (out_path == "-") {
    if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size() || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "sectab: cannot write standard output\n");
      return kReportFailed;
    }
    return kReportWritten;
  }
  const std::string partial = out_path + ".writing";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "sectab: cannot create %s: %s\n", out_path.c_str(), std::strerror(errno));
    return kReportFailed;
  }
  const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed || std::rename(partial.c_str(), out_path.c_str()) != 0) {
    const int error = errno;
    std::remove(partial.c_str());
    std::fprintf(stderr, "sectab: cannot write %s: %s\n", out_path.c_str(), std::strerror(error));
    return kReportFailed;
  }
  return kReportWritten;
}

// The bit rate that the TDT/TOT times of a file without PCRs give (check's estimate, over the file
// seen whole in memory); 0 for anything but a regular file, or when there is none.
} // namespace

std::optional<int64_t> utc_seconds(const std::string& text) {
  // "YYYY-MM-DD HH:MM:SS"
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ') return std::nullopt;
  const auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto s = clock_seconds(text, 11);
  if (!y || !m || !d || !s || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  return days_from_civil(*y, *m, *d) * 86400 + *s;
}

std::optional<int64_t> duration_seconds(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  return clock_seconds(text, 0);
}

int report_file(const std::string& path, const std::string& out_path, const ReportOptions& options) {
  StreamInput input;
  if (!input.open(path)) return kReportFailed;
  const char* name = input.name();
  // Held on the heap: a few hundred kilobytes of fixed counters.
  auto report = std::make_unique<StreamReport>();
  report->name = path == "-" ? "standard input" : path;
  // A file without PCRs is timed as check times it: at the bit rate its TDT/TOT times show, from
  // its first packet on (standard input from the moment they show it).
  ReportOptions timing = options;
  if (timing.monitor.bitrate <= 0) {
    timing.monitor.bitrate = input.file_bitrate();
    report->bitrate_estimated = timing.monitor.bitrate > 0;
  }
  bool synced = false;
  bool read = false;
  {
    Collector collector(*report, timing);
    collector.hold_back_diagnostics();
    read = input.read(
        [&](std::span<const uint8_t> packets) {
          for (size_t at = 0; at < packets.size(); at += sectab::kPacketSize) collector.push(packets.data() + at);
        },
        true);
    synced = collector.finish();
  }
  report->bytes = input.bytes();
  if (!read) return kReportFailed;
  if (!synced) {
    std::fprintf(stderr, "sectab: %s is not an MPEG transport stream (no 188-byte packet with sync byte 0x47)\n", name);
    return kReportFailed;
  }
  if (input.rest() > 0)
    std::fprintf(stderr, "sectab: %s ends with an incomplete packet of %zu bytes\n", name, input.rest());
  return write_page(out_path, render_report(*report));
}

} // namespace sectab_tool
