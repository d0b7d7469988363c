// Monitoring of a transport stream by the first and second priority indicators of ETSI TR 101 290,
// header-only on the C++ interface. Packets go in one at a time (or as a buffer of whole packets);
// each error found goes to the client's callable as an Event.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sectab.hpp"

namespace sectab {

enum class Indicator : uint8_t {
  ts_sync_loss,
  sync_byte_error,
  pat_error_2,
  continuity_count_error,
  pmt_error_2,
  pid_error,
  transport_error,
  crc_error,
  pcr_repetition_error,
  pcr_discontinuity_indicator_error,
  cat_error,
};
inline constexpr size_t kIndicatorCount = 11;

// The name TR 101 290 gives the indicator ("PAT_error_2").
inline const char* indicator_name(Indicator i) noexcept {
  static constexpr const char* names[kIndicatorCount] = {
      "TS_sync_loss", "Sync_byte_error", "PAT_error_2", "Continuity_count_error", "PMT_error_2",
      "PID_error",    "Transport_error", "CRC_error",   "PCR_repetition_error",   "PCR_discontinuity_indicator_error",
      "CAT_error"};
  return names[static_cast<size_t>(i)];
}

// 1 for the indicators needed for decodability, 2 for those to be monitored continuously.
inline int indicator_priority(Indicator i) noexcept {
  return i < Indicator::transport_error ? 1 : 2;
}

// Where the times of the packets come from.
enum class TimeBase : uint8_t {
  none,      // no PCR yet and no bit rate: every packet is at time 0 and no interval runs out
  pcr,       // the PCRs of the first PCR PID a PMT names
  bitrate,   // the packet index at the bit rate of the options
  estimated, // the packet index at a bit rate taken from the stream's TDT/TOT times
};

inline const char* time_base_name(TimeBase t) noexcept {
  switch (t) {
  case TimeBase::pcr: return "PCR";
  case TimeBase::bitrate: return "given bit rate";
  case TimeBase::estimated: return "bit rate estimated from TDT/TOT";
  case TimeBase::none: break;
  }
  return "none";
}

struct MonitorEvent {
  Indicator indicator;
  int priority;
  uint16_t pid;      // 0x1FFF when the event concerns no single PID (sync)
  const char* table; // "PAT", "PMT", "CAT" where a table applies, else ""
  double time;       // seconds in the stream
  uint64_t packet;   // index of the packet, from 0
  std::string text;  // what was seen against what was required
};

// Limits in seconds. bitrate, when not 0, gives the time of packet i as i * 1504 / bitrate and
// overrides the PCRs.
struct MonitorOptions {
  double pat_interval = 0.5;
  double pmt_interval = 0.5;
  double pid_period = 5.0;
  double pcr_interval = 0.040;
  double pcr_jump = 0.100;
  double bitrate = 0;
};

// Feeds packets to the indicators. Time is counted in 27 MHz ticks: from the PCRs of the first PCR
// PID a PMT names (with wrap-around, between PCRs at the rate the last two PCRs give), or from the
// packet index at the bit rate of the options. Before the first PCR, without a bit rate, the stream
// is at time 0 and no interval runs out.
template <class F> class Monitor {
public:
  explicit Monitor(F sink, MonitorOptions options = {})
      : sink_(std::move(sink)), opt_(options), pids_(std::make_unique<std::array<PidState, 0x2000>>()) {
    pat_ = attach_pat(PatSink{this});
    track_sections(0);
    track_sections(1);
    if (opt_.bitrate > 0) ticks_per_packet_ = kPacketBits * kClock / opt_.bitrate;
  }

  void push(const uint8_t* p) noexcept {
    const uint64_t index = packets_++;
    if (p[0] != 0x47) {
      now_ = time_of(index);
      report(Indicator::sync_byte_error, 0x1FFF, "", index, "sync_byte 0x%02X, required 0x47", p[0]);
      if (synced_ && ++bad_run_ >= 2) {
        synced_ = false;
        good_run_ = 0;
        report(Indicator::ts_sync_loss, 0x1FFF, "", index, "%u consecutive packets without sync byte", bad_run_);
      }
      return;
    }
    bad_run_ = 0;
    if (!synced_) {
      if (++good_run_ < 5) return;
      synced_ = true;
    }
    const uint16_t pid = packet_pid(p);
    const bool tei = (p[1] & 0x80) != 0;
    const bool unit_start = (p[1] & 0x40) != 0;
    const uint8_t scrambling = p[3] >> 6;
    const uint8_t afc = (p[3] >> 4) & 3;
    const uint8_t cc = p[3] & 0x0F;
    const bool has_af = (afc & 2) != 0;
    const bool has_payload = (afc & 1) != 0;
    const uint8_t af_len = has_af ? p[4] : 0;
    const bool discontinuity = has_af && af_len > 0 && (p[5] & 0x80) != 0;

    if (!tei) read_pcr(p, pid, index, has_af, af_len, discontinuity);
    now_ = time_of(index);
    check_deadlines(index);
    if (pid == 0x1FFF) return;
    PidState& s = (*pids_)[pid];
    s.last_seen = now_;
    s.seen = true;
    s.pid_reported = false;
    continuity(s, pid, index, cc, has_payload, discontinuity);
    // The header of a packet with errors is taken as it is; its payload is not.
    if (tei) {
      report(Indicator::transport_error, pid, "", index, "transport_error_indicator 1, required 0");
      return;
    }

    if (scrambling != 0) {
      if (pid == 0)
        report(Indicator::pat_error_2, pid, "PAT", index, "transport_scrambling_control %u, required 0", scrambling);
      else if (s.pmt)
        report(Indicator::pmt_error_2, pid, "PMT", index, "transport_scrambling_control %u, required 0", scrambling);
      if (!cat_seen_ && !s.cat_reported) {
        s.cat_reported = true;
        report(Indicator::cat_error, pid, "CAT", index, "scrambled packet (transport_scrambling_control %u), no CAT",
               scrambling);
      }
      return;
    }
    if (!has_payload) return;
    const size_t start = 4 + (has_af ? 1u + af_len : 0u);
    if (start >= kPacketSize) return; // an adaptation_field_length past the packet
    if (unit_start && 1u + start + p[start] < kPacketSize) section_start(s, pid, index, p[start + 1 + p[start]]);
    assemble(pid, index, p, start, unit_start);
    if (pid == 0) {
      if (pat_) pat_.push(p);
    } else if (s.pmt) {
      for (auto& prog : programs_)
        if (prog->pid == pid && prog->decoder) prog->decoder.push(p);
    }
  }

  // Pushes every whole packet of the buffer; returns their number.
  size_t push(std::span<const uint8_t> buffer) noexcept {
    const size_t n = buffer.size() / kPacketSize;
    for (size_t i = 0; i < n; ++i) push(buffer.data() + i * kPacketSize);
    return n;
  }

  uint64_t packets() const { return packets_; }
  double time() const { return static_cast<double>(now_) / kClock; }
  TimeBase time_base() const {
    if (opt_.bitrate > 0) return TimeBase::bitrate;
    return ref_pcr_ >= 0 ? TimeBase::pcr : TimeBase::none;
  }
  // The bit rate the packet times rest on (given, from the last two PCRs, or estimated); 0 while
  // there is none.
  double bitrate() const { return ticks_per_packet_ > 0 ? kPacketBits * kClock / ticks_per_packet_ : 0; }
  F& sink() { return sink_; }

private:
  static constexpr double kClock = 27e6;
  static constexpr double kPacketBits = 8.0 * kPacketSize;
  static constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;

  struct PidState {
    int64_t last_seen = 0;
    int64_t last_section = 0; // the last PAT or PMT section start
    int64_t last_pcr_time = 0;
    int64_t last_pcr = -1;
    uint8_t cc = 0;
    bool has_cc = false;
    bool duplicate = false;
    bool seen = false;
    bool pmt = false;     // a PMT PID of the PAT
    bool named = false;   // an elementary stream PID of a PMT
    bool pcr_pid = false; // a PCR PID of a PMT
    bool section_reported = false;
    bool pid_reported = false;
    bool cat_reported = false;
    int16_t assembler = -1; // of a PSI PID
  };

  struct Program;
  struct PatSink {
    Monitor* m;
    void operator()(sectab_pat_t& pat) { m->on_pat(pat); }
  };
  struct PmtSink {
    Monitor* m;
    Program* prog;
    void operator()(sectab_pmt_t& pmt) { m->on_pmt(*prog, pmt); }
  };
  struct Program {
    uint16_t number = 0;
    uint16_t pid = 0;
    std::vector<uint16_t> streams;
    PmtDecoder<PmtSink> decoder;
  };

  template <class... A>
  void report(Indicator i, uint16_t pid, const char* table, uint64_t index, const char* fmt, A... args) {
    char text[160];
    // A text without values is copied as it stands: it is never read as a format.
    if constexpr (sizeof...(A) == 0)
      std::snprintf(text, sizeof text, "%s", fmt);
    else
      std::snprintf(text, sizeof text, fmt, args...);
    sink_(MonitorEvent{i, indicator_priority(i), pid, table, static_cast<double>(now_) / kClock, index, text});
  }

  int64_t ticks(double seconds) const { return std::llround(seconds * kClock); }

  int64_t time_of(uint64_t index) const {
    if (ticks_per_packet_ > 0 && (opt_.bitrate > 0 || ref_pcr_ >= 0))
      return ref_time_ + std::llround(static_cast<double>(index - ref_index_) * ticks_per_packet_);
    return ref_time_;
  }

  void read_pcr(const uint8_t* p, uint16_t pid, uint64_t index, bool has_af, uint8_t af_len, bool discontinuity) {
    if (!has_af || af_len < 7 || (p[5] & 0x10) == 0 || pid == 0x1FFF) return;
    const int64_t base =
        (int64_t{p[6]} << 25) | (int64_t{p[7]} << 17) | (int64_t{p[8]} << 9) | (int64_t{p[9]} << 1) | (p[10] >> 7);
    const int64_t pcr = base * 300 + (((p[10] & 1) << 8) | p[11]);
    PidState& s = (*pids_)[pid];
    if (!s.pcr_pid) return;
    if (opt_.bitrate <= 0 && (ref_pid_ == pid || ref_pid_ == 0x1FFF)) {
      ref_pid_ = pid;
      if (ref_pcr_ >= 0) {
        const int64_t delta = (pcr - ref_pcr_ + kPcrModulus) % kPcrModulus;
        // A new time line (discontinuity) goes on from the time the old one reached.
        const int64_t at = time_of(index);
        if (!discontinuity && delta > 0 && delta <= ticks(opt_.pcr_jump)) {
          ticks_per_packet_ = static_cast<double>(delta) / static_cast<double>(index - ref_index_);
          ref_time_ += delta;
        } else {
          ref_time_ = at;
        }
      }
      ref_pcr_ = pcr;
      ref_index_ = index;
    }
    const int64_t now = time_of(index);
    now_ = now;
    if (s.last_pcr >= 0 && !discontinuity) {
      const int64_t delta = (pcr - s.last_pcr + kPcrModulus) % kPcrModulus;
      if (delta > kPcrModulus / 2 || delta > ticks(opt_.pcr_jump))
        report(Indicator::pcr_discontinuity_indicator_error, pid, "", index,
               "PCR %s %.3f s without discontinuity_indicator, at most %.3f s",
               delta > kPcrModulus / 2 ? "back by" : "jump of",
               static_cast<double>(delta > kPcrModulus / 2 ? kPcrModulus - delta : delta) / kClock, opt_.pcr_jump);
      if (now - s.last_pcr_time > ticks(opt_.pcr_interval))
        report(Indicator::pcr_repetition_error, pid, "", index, "PCRs %.3f s apart, at most %.3f s",
               static_cast<double>(now - s.last_pcr_time) / kClock, opt_.pcr_interval);
    }
    s.last_pcr = pcr;
    s.last_pcr_time = now;
  }

  // The intervals that ran out before this packet, each reported once until it is met again.
  void check_deadlines(uint64_t index) {
    if (now_ - last_pat_ > ticks(opt_.pat_interval) && !pat_reported_) {
      pat_reported_ = true;
      report(Indicator::pat_error_2, 0, "PAT", index, "no PAT section for %.3f s, at most %.3f s",
             static_cast<double>(now_ - last_pat_) / kClock, opt_.pat_interval);
    }
    for (auto& prog : programs_) {
      PidState& s = (*pids_)[prog->pid];
      if (!s.section_reported && now_ - s.last_section > ticks(opt_.pmt_interval)) {
        s.section_reported = true;
        report(Indicator::pmt_error_2, prog->pid, "PMT", index, "no PMT section for %.3f s, at most %.3f s",
               static_cast<double>(now_ - s.last_section) / kClock, opt_.pmt_interval);
      }
      for (uint16_t es : prog->streams) {
        PidState& e = (*pids_)[es];
        if (!e.pid_reported && now_ - e.last_seen > ticks(opt_.pid_period)) {
          e.pid_reported = true;
          report(Indicator::pid_error, es, "PMT", index, "PID of program %u absent for %.3f s, at most %.3f s",
                 prog->number, static_cast<double>(now_ - e.last_seen) / kClock, opt_.pid_period);
        }
      }
    }
  }

  void continuity(PidState& s, uint16_t pid, uint64_t index, uint8_t cc, bool has_payload, bool discontinuity) {
    if (discontinuity || !s.has_cc) {
      s.cc = cc;
      s.has_cc = true;
      s.duplicate = false;
      return;
    }
    const uint8_t expected = has_payload ? static_cast<uint8_t>((s.cc + 1) & 0x0F) : s.cc;
    if (cc == expected) {
      s.duplicate = false;
    } else if (has_payload && cc == s.cc && !s.duplicate) {
      s.duplicate = true; // one duplicate packet is allowed
    } else {
      if (s.assembler >= 0) (*assemblers_[static_cast<size_t>(s.assembler)]).total = 0;
      report(Indicator::continuity_count_error, pid, "", index, "continuity_counter %u, required %u%s", cc, expected,
             cc == s.cc ? " (a packet repeated more than once)" : "");
      s.duplicate = false;
    }
    s.cc = cc;
  }

  // The first section starting in a packet of the PID.
  void section_start(PidState& s, uint16_t pid, uint64_t index, uint8_t table_id) {
    if (table_id == 0xFF) return;
    if (pid == 0) {
      if (table_id != 0x00) {
        report(Indicator::pat_error_2, pid, "PAT", index, "table_id 0x%02X on PID 0, required 0x00", table_id);
        return;
      }
      last_pat_ = now_;
      pat_reported_ = false;
    } else if (pid == 1) {
      if (table_id != 0x01) {
        report(Indicator::cat_error, pid, "CAT", index, "table_id 0x%02X on PID 1, required 0x01", table_id);
        return;
      }
      cat_seen_ = true;
    } else if (s.pmt && table_id == 0x02) {
      s.last_section = now_;
      s.section_reported = false;
    }
  }

  // The sections of a PSI PID put together again, to test their CRC_32 (the decoders drop a
  // section whose CRC_32 fails without telling).
  struct Assembler {
    std::array<uint8_t, 4096> bytes;
    size_t size = 0;
    size_t total = 0; // 3 until the section_length is known; 0 while no section is open
  };

  void assemble(uint16_t pid, uint64_t index, const uint8_t* p, size_t start, bool unit_start) {
    PidState& s = (*pids_)[pid];
    if (s.assembler < 0) return;
    Assembler& a = *assemblers_[static_cast<size_t>(s.assembler)];
    const uint8_t* b = p + start;
    size_t n = kPacketSize - start;
    if (unit_start) {
      const size_t pointer = std::min<size_t>(*b, n - 1);
      if (a.total != 0) gather(a, pid, index, b + 1, pointer);
      a.total = 0;
      b += 1 + pointer;
      n -= 1 + pointer;
    } else if (a.total == 0) {
      return;
    }
    gather(a, pid, index, b, n);
  }

  void gather(Assembler& a, uint16_t pid, uint64_t index, const uint8_t* b, size_t n) {
    while (n > 0) {
      if (a.total == 0) {
        if (*b == 0xFF) return; // stuffing to the end of the packet
        a.size = 0;
        a.total = 3;
      }
      const size_t take = std::min(n, a.total - a.size);
      std::memcpy(a.bytes.data() + a.size, b, take);
      a.size += take;
      b += take;
      n -= take;
      if (a.size == 3 && a.total == 3) {
        a.total = 3 + (((a.bytes[1] & 0x0F) << 8) | a.bytes[2]);
        if (a.total > a.bytes.size()) {
          a.total = 0;
          return;
        }
      }
      if (a.size == a.total) {
        a.total = 0;
        check_crc(a, pid, index);
      }
    }
  }

  void check_crc(const Assembler& a, uint16_t pid, uint64_t index) {
    if ((a.bytes[1] & 0x80) == 0 || a.size < 12) return;
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < a.size; ++i) crc = (crc << 8) ^ sectab_crc32_table[(crc >> 24) ^ a.bytes[i]];
    if (crc == 0) return;
    const uint8_t table_id = a.bytes[0];
    const char* table = table_id == 0x00 ? "PAT" : table_id == 0x01 ? "CAT" : table_id == 0x02 ? "PMT" : "";
    report(Indicator::crc_error, pid, table, index, "CRC_32 of a section with table_id 0x%02X fails", table_id);
  }

  void track_sections(uint16_t pid) {
    PidState& s = (*pids_)[pid];
    if (s.assembler >= 0) return;
    s.assembler = static_cast<int16_t>(assemblers_.size());
    assemblers_.push_back(std::make_unique<Assembler>());
  }

  // A new PAT: the programs it keeps keep their PMT decoders (and what their PMTs named).
  void on_pat(sectab_pat_t& pat) {
    std::vector<std::unique_ptr<Program>> kept;
    for (const sectab_pat_program_t* e = pat.p_first_program; e != nullptr; e = e->p_next) {
      if (e->i_number == 0) continue;
      std::unique_ptr<Program> prog;
      for (auto& old : programs_)
        if (old && old->number == e->i_number && old->pid == e->i_pid) prog = std::move(old);
      if (!prog) {
        prog = std::make_unique<Program>();
        prog->number = e->i_number;
        prog->pid = e->i_pid;
        prog->decoder = attach_pmt(e->i_number, PmtSink{this, prog.get()});
      }
      kept.push_back(std::move(prog));
    }
    for (auto& old : programs_)
      if (old) (*pids_)[old->pid].pmt = false;
    for (auto& prog : kept) {
      track_sections(prog->pid);
      PidState& s = (*pids_)[prog->pid];
      if (!s.pmt) {
        s.pmt = true;
        s.last_section = now_;
        s.section_reported = false;
      }
    }
    programs_ = std::move(kept);
  }

  void on_pmt(Program& prog, sectab_pmt_t& pmt) {
    prog.streams.clear();
    if (pmt.i_pcr_pid != 0x1FFF) (*pids_)[pmt.i_pcr_pid].pcr_pid = true;
    for (const sectab_pmt_es_t* es = pmt.p_first_es; es != nullptr; es = es->p_next) {
      PidState& s = (*pids_)[es->i_pid];
      if (!s.named && !s.seen) s.last_seen = now_;
      s.named = true;
      prog.streams.push_back(es->i_pid);
    }
  }

  F sink_;
  MonitorOptions opt_;
  std::unique_ptr<std::array<PidState, 0x2000>> pids_;
  PatDecoder<PatSink> pat_;
  std::vector<std::unique_ptr<Assembler>> assemblers_;
  std::vector<std::unique_ptr<Program>> programs_;
  uint64_t packets_ = 0;
  int64_t now_ = 0;
  int64_t last_pat_ = 0;
  bool pat_reported_ = false;
  bool cat_seen_ = false;
  bool synced_ = true;
  unsigned good_run_ = 0;
  unsigned bad_run_ = 0;
  // The time base: the time and index of the last PCR of the reference PID (or of packet 0).
  uint16_t ref_pid_ = 0x1FFF;
  int64_t ref_pcr_ = -1;
  int64_t ref_time_ = 0;
  uint64_t ref_index_ = 0;
  double ticks_per_packet_ = 0;
};

template <class F> Monitor(F) -> Monitor<F>;
template <class F> Monitor(F, MonitorOptions) -> Monitor<F>;

} // namespace sectab
