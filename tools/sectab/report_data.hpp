// What `sectab report` keeps of a stream while it reads it, and renders once at the end. Its size
// is bounded by what the stream's tables hold, never by the stream's length: counters per PID, the
// last version of each table, timelines of a fixed number of bins, and capped lists that count
// what they leave out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "monitor.hpp"

namespace sectab_tool {

// Counts over the packet positions of a stream in kBins bins. The bins start one packet wide and
// double in width (two neighbours merged) whenever a position falls past the last one, so a
// timeline of any stream keeps kBins counters and covers positions 0 to packets().
class Timeline {
public:
  static constexpr size_t kBins = 256;

  void add(uint64_t packet, uint64_t n = 1) {
    while (packet >= width_ * kBins) merge();
    bins_[packet / width_] += n;
  }
  uint64_t width() const { return width_; }
  const std::array<uint64_t, kBins>& bins() const { return bins_; }

private:
  void merge() {
    for (size_t i = 0; i < kBins / 2; ++i) bins_[i] = bins_[2 * i] + bins_[2 * i + 1];
    for (size_t i = kBins / 2; i < kBins; ++i) bins_[i] = 0;
    width_ *= 2;
  }

  uint64_t width_ = 1;
  std::array<uint64_t, kBins> bins_{};
};

// The stream time of packet positions, one sample per bin of a Timeline of the same geometry (the
// time of the first packet seen in the bin), to label a packet axis with seconds.
class Clock {
public:
  void add(uint64_t packet, double time) {
    while (packet >= width_ * Timeline::kBins) {
      for (size_t i = 0; i < Timeline::kBins / 2; ++i) samples_[i] = samples_[2 * i];
      for (size_t i = Timeline::kBins / 2; i < Timeline::kBins; ++i) samples_[i].reset();
      width_ *= 2;
    }
    std::optional<Sample>& s = samples_[packet / width_];
    if (!s) s = Sample{packet, time};
  }
  // The time at a packet position: that of the nearest sample at or before it, 0 before any.
  double time_at(uint64_t packet) const {
    double t = 0;
    for (const auto& s : samples_)
      if (s && s->packet <= packet) t = s->time;
    return t;
  }

private:
  struct Sample {
    uint64_t packet;
    double time;
  };
  uint64_t width_ = 1;
  std::array<std::optional<Sample>, Timeline::kBins> samples_{};
};

// One TR 101 290 indicator over the stream.
struct IndicatorRecord {
  uint64_t count = 0;
  double first = 0;
  double last = 0;
  Timeline events;
  std::map<uint16_t, uint64_t> pids; // events per PID (0x1FFF: no single PID)
};

// The first events of the stream, listed with their texts.
struct ListedEvent {
  sectab::Indicator indicator;
  uint16_t pid;
  double time;
  uint64_t packet;
  std::string text;
};

// The sections of one subtable (PID, table_id, table_id_extension) as they arrived.
struct Lane {
  uint64_t sections = 0;
  double first = 0;
  double last = 0;
  // Between the first sections of successive repetitions of the current table (section_number 0
  // again), in seconds.
  uint64_t intervals = 0;
  double min_interval = 0;
  double max_interval = 0;
  double sum_interval = 0;
  std::optional<double> last_start; // the last arrival of section_number 0
  Timeline arrivals;
  struct Change {
    uint64_t packet;
    int version;
  };
  std::vector<Change> changes; // each current version as it first arrived, up to kMaxChanges
  uint64_t changes_left_out = 0;
  int version = -1;
  static constexpr size_t kMaxChanges = 64;
};

using LaneKey = std::tuple<uint16_t, uint8_t, uint16_t>; // PID, table_id, table_id_extension

// A service of the programme guide: original_network_id, transport_stream_id, service_id.
using ServiceKey = std::tuple<uint16_t, uint16_t, uint16_t>;

struct GuideEvent {
  int64_t start = 0;    // seconds since 1970-01-01 00:00:00 UTC
  int64_t duration = 0; // seconds
  std::string name;
};

struct GuideService {
  std::map<std::pair<int64_t, uint16_t>, GuideEvent> schedule; // by start and event_id
  std::map<std::pair<int64_t, uint16_t>, GuideEvent> present_following;
};

struct StreamReport {
  std::string name; // of the input, as given
  uint64_t bytes = 0;
  uint64_t packets = 0;
  double duration = 0; // seconds, by the time base
  double bitrate = 0;  // bit/s the times rest on, 0 if none
  sectab::TimeBase time_base = sectab::TimeBase::none;
  bool bitrate_estimated = false; // from the TDT/TOT of the file, before it was read
  double now = 0;                 // the time of the packet being read
  Clock clock;

  std::array<uint64_t, 0x2000> pid_packets{};
  std::array<bool, 0x2000> pid_scrambled{};

  std::array<IndicatorRecord, sectab::kIndicatorCount> indicators{};
  std::vector<ListedEvent> listed;
  uint64_t events = 0;
  static constexpr size_t kMaxListed = 200;

  std::map<LaneKey, Lane> lanes;
  uint64_t lanes_left_out = 0; // sections of subtables past kMaxLanes
  static constexpr size_t kMaxLanes = 512;

  // The last version of each table, as `dump --json` prints it.
  std::optional<nlohmann::json> pat, cat;
  std::map<uint16_t, nlohmann::json> pmts;                     // by program_number
  std::map<std::pair<uint8_t, uint16_t>, nlohmann::json> sdts; // by table_id, transport_stream_id
  std::map<std::pair<uint8_t, uint16_t>, nlohmann::json> nits; // by table_id, network_id
  std::map<uint16_t, nlohmann::json> bats;                     // by bouquet_id
  std::map<uint16_t, std::string> splice_pids;                 // PIDs with splice information
  std::optional<std::string> utc_time;                         // of the last TDT or TOT
  std::optional<int64_t> first_utc;                            // of the first TDT or TOT

  std::map<ServiceKey, GuideService> guide;
  uint64_t guide_events = 0;
  uint64_t guide_left_out = 0;
  static constexpr size_t kMaxGuideEvents = 20000;
};

// "YYYY-MM-DD HH:MM:SS" (UTC, as the dump writes EIT and TDT times) in seconds since 1970; none for
// any other text ("undefined", raw bits).
std::optional<int64_t> utc_seconds(const std::string& text);
// "HH:MM:SS" in seconds; none for any other text.
std::optional<int64_t> duration_seconds(const std::string& text);

// The page of a report, whole.
std::string render_report(const StreamReport& report);

} // namespace sectab_tool
