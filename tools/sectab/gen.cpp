// `sectab gen`: descriptions and the PAT of the command line written as transport stream packets,
// back to back or at repetition intervals on a multiplex of constant bit rate.
#include "gen.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <sstream>

#include <nlohmann/json.hpp>

#include "description.hpp"
#include "monitor.hpp"
#include "sectab.hpp"
#include "tables/pat.h"
#include "ts_packets.hpp"

namespace sectab_tool {

namespace {

constexpr size_t kPacket = sectab::kPacketSize;
// The bits of a packet times the milliseconds of a second: packet k starts at
// k * kPacketBitMs / bitrate milliseconds.
constexpr uint64_t kPacketBitMs = kPacket * 8 * 1000;
// A stream is built whole in memory before it is written: at most 1 GiB of it.
constexpr uint64_t kMaxPackets = (uint64_t{1} << 30) / kPacket;

// The repetition interval of each table type when neither --interval nor the line's "interval_ms"
// gives one. The maxima are those of ETSI TR 101 211, 4.4 (and TR 101 290 for the PAT and the PMT);
// every default divides the longer ones (100 ms, 1 s, 5 s), so that the tables due together
// at one time are due together at every multiple of it and each keeps its place in the queue.
struct IntervalRule {
  std::string_view table;
  uint8_t first_id, last_id; // the table_ids it covers
  uint32_t ms;
  std::string_view what;
};
constexpr IntervalRule kDefaultIntervals[] = {
    {"pat", 0x00, 0xFF, 100, "PAT (TR 101 290: at most 500 ms apart)"},
    {"cat", 0x00, 0xFF, 100, "CAT"},
    {"pmt", 0x00, 0xFF, 100, "PMT (TR 101 290: at most 500 ms apart)"},
    {"nit", 0x40, 0x40, 1000, "NIT actual (TR 101 211: at most 10 s)"},
    {"nit", 0x41, 0x41, 5000, "NIT other (at most 10 s)"},
    {"sdt", 0x42, 0x42, 1000, "SDT actual (at most 2 s)"},
    {"sdt", 0x46, 0x46, 5000, "SDT other (at most 10 s)"},
    {"bat", 0x00, 0xFF, 5000, "BAT (at most 10 s)"},
    {"eit", 0x4E, 0x4E, 1000, "EIT present/following actual (at most 2 s)"},
    {"eit", 0x4F, 0x4F, 5000, "EIT present/following other (at most 10 s)"},
    {"eit", 0x50, 0x6F, 5000, "EIT schedule (at most 10 s for the first days)"},
    {"tdt", 0x00, 0xFF, 5000, "TDT (at most 30 s)"},
    {"tot", 0x00, 0xFF, 5000, "TOT (at most 30 s)"},
    {"sis", 0x00, 0xFF, 5000, "splice information (SCTE 35 sets no rate)"},
};

// What the layout reads of a description line besides the table: its type and, optionally, its
// own interval. The description reader has read the line already and passes over these members.
struct LineTiming {
  std::string table;
  int table_id = -1; // -1: the line has none (PAT, PMT, CAT, TDT, TOT, splice information)
  std::optional<uint32_t> interval_ms;
};

std::vector<LineTiming> read_timing(const std::string& text) {
  std::vector<LineTiming> lines;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const nlohmann::json doc = nlohmann::json::parse(line);
    LineTiming t;
    t.table = doc.at("table").get<std::string>();
    if (const auto id = doc.find("table_id"); id != doc.end()) t.table_id = id->get<int>();
    if (const auto ms = doc.find("interval_ms"); ms != doc.end()) {
      const std::string where = "line " + std::to_string(number) + ": " + t.table + ".interval_ms: ";
      if (!ms->is_number_integer())
        throw DescriptionError(where + "expected a number of milliseconds, got " + ms->dump());
      const int64_t value = ms->get<int64_t>();
      if (value < kMinIntervalMs || value > kMaxIntervalMs)
        throw DescriptionError(where + ms->dump() + " is out of range (" + std::to_string(kMinIntervalMs) + " to " +
                               std::to_string(kMaxIntervalMs) + ")");
      t.interval_ms = ms->get<uint32_t>();
    }
    lines.push_back(std::move(t));
  }
  return lines;
}

uint32_t interval_of(const LineTiming& line, const GenTiming& timing) {
  if (line.interval_ms) return *line.interval_ms;
  const auto name = std::find(kTableNames.begin(), kTableNames.end(), line.table);
  if (name != kTableNames.end())
    if (const auto& given = timing.interval_ms[static_cast<size_t>(name - kTableNames.begin())]) return *given;
  for (const IntervalRule& r : kDefaultIntervals)
    if (r.table == line.table && (line.table_id < 0 || (line.table_id >= r.first_id && line.table_id <= r.last_id)))
      return r.ms;
  return kDefaultIntervals[0].ms;
}

// The first packet at or after `ms` milliseconds.
uint64_t slot_at(uint64_t ms, uint64_t bitrate) {
  const unsigned __int128 bits = static_cast<unsigned __int128>(ms) * bitrate;
  return static_cast<uint64_t>((bits + kPacketBitMs - 1) / kPacketBitMs);
}

// One table of a timed layout: sent `count` times, send j due at j * interval and to be sent whole
// before send j + 1 is due.
struct Sender {
  size_t line = 0; // its index in the description
  uint16_t pid = 0;
  sectab_psi_section_t* chain = nullptr;
  int64_t utc = -1; // a TDT's or TOT's UTC_time in seconds, -1 for the other tables
  uint32_t interval_ms = 0;
  uint64_t count = 0;
  uint64_t started = 0;         // sends begun
  uint64_t due = 0;             // the slot of the next send
  uint64_t deadline = 0;        // the slot of the send after the next one
  std::vector<uint8_t> packets; // the packets of the send under way
  size_t next = 0;              // the offset of its next packet
  bool busy() const { return next < packets.size(); }
};

// The seconds of a UTC_time (16-bit MJD, then hours, minutes and seconds in BCD), -1 when it is no
// time; and the field written from them.
int64_t utc_seconds(const uint8_t* t) {
  return sectab::UtcClock::seconds(t);
}

void put_utc(uint8_t* t, int64_t seconds) {
  const auto bcd = [](int64_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
  const int64_t mjd = seconds / 86400, day = seconds % 86400;
  t[0] = static_cast<uint8_t>(mjd >> 8);
  t[1] = static_cast<uint8_t>(mjd);
  t[2] = bcd(day / 3600);
  t[3] = bcd(day / 60 % 60);
  t[4] = bcd(day % 60);
}

// A timed stream's clock runs with its packets: each send of a TDT or TOT carries the described
// time plus the whole seconds of the slot it is sent in, and a TOT its CRC_32 over the new bytes.
void move_clock(Sender& s, uint64_t slot, uint64_t rate) {
  if (s.utc < 0) return;
  uint8_t* d = s.chain->p_data;
  const auto elapsed = static_cast<int64_t>(slot * kPacketBitMs / rate / 1000);
  if (s.utc + elapsed >= int64_t{0x10000} * 86400) return; // past the last MJD: the time stays
  put_utc(d + 3, s.utc + elapsed);
  if (d[0] != 0x73) return;
  const size_t size = 3 + (((d[1] & 0x0F) << 8) | d[2]);
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i + 4 < size; ++i) crc = (crc << 8) ^ sectab_crc32_table[(crc >> 24) ^ d[i]];
  for (int k = 0; k < 4; ++k) d[size - 4 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
}

void put_null_packet(std::vector<uint8_t>& ts) {
  const size_t at = ts.size();
  ts.resize(at + kPacket, 0xFF);
  ts[at] = 0x47;
  ts[at + 1] = 0x1F;
  ts[at + 2] = 0xFF;
  ts[at + 3] = 0x10; // payload only, continuity_counter 0
}

[[noreturn]] void too_long() {
  throw GenError("the stream would be longer than the 1 GiB gen writes");
}

// printf into a string, for the messages that carry numbers.
template <class... Args> std::string format(const char* fmt, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

std::string pid_text(uint16_t pid) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", pid);
  return text;
}

// Lays the tables out in time: packet k stands at k * 188 * 8 / bitrate seconds, each table is
// sent at 0, its interval, twice its interval... (within the duration, or `cycles` times), and null
// packets fill the slots that no table needs. Each slot goes to the table with the shortest
// interval (then the earliest line) that has a packet to send; a table waits for the send of
// another one on its PID to end, so that their sections never interleave. The stream lasts the
// duration, longer only by the end of a send due before it; with --cycles it ends with the last
// table packet.
void lay_out(const std::vector<TableDescription>& tables, const std::vector<sectab::Sections>& chains,
             const std::vector<LineTiming>& lines, const GenTiming& timing, std::vector<uint8_t>& ts) {
  const uint64_t rate = timing.bitrate;
  std::vector<Sender> senders;
  double load = 0; // bit/s
  for (size_t k = 0; k < tables.size(); ++k) {
    const uint32_t interval = interval_of(lines[k], timing);
    const uint64_t count = timing.duration_ms > 0 ? (timing.duration_ms + interval - 1) / interval : timing.cycles;
    Sender& s = senders.emplace_back();
    s.line = k;
    s.pid = tables[k].pid();
    s.chain = chains[k].get();
    const uint8_t table_id = s.chain->p_data[0];
    if ((table_id == 0x70 || table_id == 0x73) && s.chain->p_next == nullptr && s.chain->i_length >= 5)
      s.utc = utc_seconds(s.chain->p_data + 3);
    s.interval_ms = interval;
    s.count = count;
    std::vector<uint8_t> one;
    sectab::Packetizer().put_chain(tables[k].pid(), chains[k].get(), one);
    load += static_cast<double>(one.size()) * 8 * 1000 / interval;
  }
  if (load > static_cast<double>(rate)) {
    throw GenError(format("--bitrate %llu is too low: the tables take %.0f bit/s at their intervals",
                          static_cast<unsigned long long>(rate), load));
  }
  // The stream reaches the duration and the last send of every table, and the end of that send.
  const uint64_t end = timing.duration_ms * rate / kPacketBitMs;
  uint64_t last = end;
  for (const Sender& s : senders)
    if (s.count > 0) last = std::max(last, slot_at((s.count - 1) * uint64_t{s.interval_ms}, rate));
  if (last > kMaxPackets) too_long();
  std::vector<Sender*> order;
  for (Sender& s : senders) {
    s.deadline = slot_at(s.interval_ms, rate);
    order.push_back(&s);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Sender* a, const Sender* b) { return a->interval_ms < b->interval_ms; });
  const auto pid_busy = [&](uint16_t pid) {
    return std::any_of(senders.begin(), senders.end(), [pid](const Sender& s) { return s.pid == pid && s.busy(); });
  };
  sectab::Packetizer pk;
  ts.reserve(end * kPacket);
  for (uint64_t slot = 0;; ++slot) {
    bool more = false;
    for (Sender* s : order) {
      const bool waiting = s->started < s->count && s->due <= slot;
      // A send ends before the next one is due; one that waits for its PID starts before that.
      if ((s->busy() && slot >= s->due) || (waiting && slot >= s->deadline)) {
        throw GenError(format("--bitrate %llu is too low: table %zu (%s on PID %s) is not sent whole within "
                              "its interval of %u ms",
                              static_cast<unsigned long long>(rate), s->line + 1, lines[s->line].table.c_str(),
                              pid_text(s->pid).c_str(), s->interval_ms));
      }
      if (waiting && !pid_busy(s->pid)) {
        // The continuity counters of the PID run on from the table's previous send.
        s->packets.clear();
        s->next = 0;
        move_clock(*s, slot, rate);
        pk.put_chain(s->pid, s->chain, s->packets);
        ++s->started;
        s->due = slot_at(s->started * s->interval_ms, rate);
        s->deadline = slot_at((s->started + 1) * s->interval_ms, rate);
      }
      more = more || s->busy() || s->started < s->count;
    }
    if (!more && slot >= end) return;
    if (slot >= kMaxPackets) too_long();
    const auto sending = std::find_if(order.begin(), order.end(), [](const Sender* s) { return s->busy(); });
    if (sending == order.end()) {
      put_null_packet(ts);
      continue;
    }
    Sender& s = **sending;
    ts.insert(ts.end(), s.packets.begin() + static_cast<std::ptrdiff_t>(s.next),
              s.packets.begin() + static_cast<std::ptrdiff_t>(s.next + kPacket));
    s.next += kPacket;
  }
}

} // namespace

std::string table_name_list() {
  std::string names;
  for (std::string_view name : kTableNames) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

std::string interval_defaults_help() {
  std::string text;
  for (const IntervalRule& r : kDefaultIntervals) {
    char line[120];
    std::snprintf(line, sizeof line, "  %-4s %6u ms  %s\n", std::string(r.table).c_str(), r.ms,
                  std::string(r.what).c_str());
    text += line;
  }
  return text;
}

// The sections of every table are generated once, before any packet; a BAT's activation line
// sends the sections of the BAT it activates again as current. Without a bit rate, every table is
// sent once per cycle in description order, packed by the library's packetizer whose continuity
// counters run on per PID across cycles.
void gen_stream(const std::string& text, const GenTiming& timing, std::vector<uint8_t>& ts) {
  std::istringstream lines(text);
  const std::vector<TableDescription> tables = read_description(lines);
  const std::vector<LineTiming> timing_lines = read_timing(text);
  std::vector<sectab::Sections> chains;
  chains.reserve(tables.size());
  for (size_t k = 0; k < tables.size(); ++k) {
    const TableDescription& t = tables[k];
    chains.emplace_back(t.is_activation() ? t.generate_activation(std::span(tables).first(k)) : t.generate());
    if (!chains.back()) throw GenError("table " + std::to_string(k + 1) + ": its sections cannot be generated");
  }
  if (timing.bitrate > 0) return lay_out(tables, chains, timing_lines, timing, ts);
  sectab::Packetizer pk;
  for (uint64_t c = 0; c < timing.cycles; ++c)
    for (size_t k = 0; k < tables.size(); ++k) pk.put_chain(tables[k].pid(), chains[k].get(), ts);
}

int gen_description(std::istream& in, std::string_view name, const GenTiming& timing, std::vector<uint8_t>& ts) {
  // Read whole: the description reader takes the tables from it, the layout its own members.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::fprintf(stderr, "sectab: cannot read %.*s\n", static_cast<int>(name.size()), name.data());
    return 1;
  }
  try {
    gen_stream(text, timing, ts);
    return 0;
  } catch (const DescriptionError& e) {
    std::fprintf(stderr, "sectab: %s\n", e.what());
  } catch (const GenError& e) {
    std::fprintf(stderr, "sectab: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sectab: out of memory\n");
  }
  return 1;
}

int gen_pat(const PatOptions& options, std::vector<uint8_t>& ts) {
  sectab_pat_t pat;
  sectab_InitPAT(&pat, options.ts_id, options.version, options.next ? 0 : 1);
  int rc = 0;
  for (const auto& [number, pid] : options.programs)
    if (sectab_PATAddProgram(&pat, number, pid) == nullptr) rc = 1;
  sectab::Sections chain(rc == 0 ? sectab_GenPATSections(&pat, options.max_pps) : nullptr);
  sectab_EmptyPAT(&pat);
  if (!chain) {
    std::fprintf(stderr, "sectab: out of memory\n");
    return 1;
  }
  Packetizer pk;
  pk.put_chain(0x0000, chain.get(), ts);
  return 0;
}

} // namespace sectab_tool
