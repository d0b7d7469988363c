// Monitoring of a transport stream by the PSI/SI indicators of ETSI TR 101 290 (first, second and
// third priority), header-only on the C++ interface. Packets go in one at a time (or as a buffer of whole packets);
// each error found goes to the client's callable as an Event.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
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
  nit_actual_error,
  nit_other_error,
  si_repetition_error,
  unreferenced_pid,
  sdt_actual_error,
  sdt_other_error,
  eit_actual_error,
  eit_other_error,
  eit_pf_error,
  tdt_error,
};
inline constexpr size_t kIndicatorCount = 21;

// The name TR 101 290 gives the indicator ("PAT_error_2").
inline const char* indicator_name(Indicator i) noexcept {
  static constexpr const char* names[kIndicatorCount] = {"TS_sync_loss",
                                                         "Sync_byte_error",
                                                         "PAT_error_2",
                                                         "Continuity_count_error",
                                                         "PMT_error_2",
                                                         "PID_error",
                                                         "Transport_error",
                                                         "CRC_error",
                                                         "PCR_repetition_error",
                                                         "PCR_discontinuity_indicator_error",
                                                         "CAT_error",
                                                         "NIT_actual_error",
                                                         "NIT_other_error",
                                                         "SI_repetition_error",
                                                         "Unreferenced_PID",
                                                         "SDT_actual_error",
                                                         "SDT_other_error",
                                                         "EIT_actual_error",
                                                         "EIT_other_error",
                                                         "EIT_PF_error",
                                                         "TDT_error"};
  return names[static_cast<size_t>(i)];
}

// 1 for the indicators needed for decodability, 2 for those to be monitored continuously, 3 for
// those of the service information.
inline int indicator_priority(Indicator i) noexcept {
  return i < Indicator::transport_error ? 1 : i < Indicator::nit_actual_error ? 2 : 3;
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
  case TimeBase::pcr:
    return "PCR";
  case TimeBase::bitrate:
    return "given bit rate";
  case TimeBase::estimated:
    return "bit rate estimated from TDT/TOT";
  case TimeBase::none:
    break;
  }
  return "none";
}

struct MonitorEvent {
  Indicator indicator;
  int priority;
  uint16_t pid;      // 0x1FFF when the event concerns no single PID (sync)
  const char* table; // "PAT", "PMT", "CAT", "NIT", "SDT", "BAT", "EIT", "TDT", "TOT" where a table applies, else ""
  double time;       // seconds in the stream
  uint64_t packet;   // index of the packet, from 0
  std::string text;  // what was seen against what was required
};

// Limits in seconds. bitrate, when not 0, gives the time of packet i as i * 1504 / bitrate and
// overrides the PCRs.
//
// The longest intervals of the service information tables apply to each section (table_id,
// table_id_extension, the transport stream and network of an SDT or EIT, section_number) and give
// SI_repetition_error, and for the sections of NIT, SDT and EIT other also their own indicator.
// NIT_actual_error, SDT_actual_error, EIT_actual_error (sections 0 and 1 apart) and TDT_error watch
// the table as a whole, from the start of the stream. section_gap is the shortest interval between
// two arrivals of the same section: the sections of one table may follow each other closely.
struct MonitorOptions {
  double pat_interval = 0.5;
  double pmt_interval = 0.5;
  double pid_period = 5.0;
  double pcr_interval = 0.040;
  double pcr_jump = 0.100;
  double nit_actual_interval = 10;
  double nit_other_interval = 10;
  double bat_interval = 10;
  double sdt_actual_interval = 2;
  double sdt_other_interval = 10;
  double eit_actual_interval = 2;
  double eit_other_interval = 10;
  double eit_schedule_interval = 10;
  double tdt_interval = 30;
  double tot_interval = 30;
  double section_gap = 0.025;
  double unreferenced_period = 0.5;
  double bitrate = 0;
  // The NIT actual, SDT actual, EIT actual and TDT are required from the start of the stream. When
  // false, they are once the stream has carried a section of the service information (PID 0x0010
  // to 0x0014): a stream of PSI alone is not held to the DVB tables.
  bool expect_si = false;
};

// The bit rate of a stream from the UTC_time of its TDTs and TOTs: the packets between two of them
// at least 10 s apart over those seconds, taken again from each later one. A time that goes back,
// or that would give a bit rate no stream has (below 100 bit/s, as low as a capture of a few PIDs
// may go, or above 10 Gbit/s), starts the count again from itself.
class UtcClock {
public:
  // The packet index of a TDT/TOT and its 5 bytes of UTC_time; true when they give a new rate.
  bool take(uint64_t index, const uint8_t* utc_time) noexcept {
    const int64_t utc = seconds(utc_time);
    if (utc < 0) return false;
    if (first_index_ == UINT64_MAX || utc < first_utc_) {
      first_index_ = index;
      first_utc_ = utc;
      return false;
    }
    if (utc - first_utc_ < 10 || index <= first_index_) return false;
    const double rate = static_cast<double>(utc - first_utc_) * 27e6 / static_cast<double>(index - first_index_);
    const double bits = 8.0 * kPacketSize * 27e6 / rate;
    if (bits < 100 || bits > 1e10) {
      first_index_ = index;
      first_utc_ = utc;
      return false;
    }
    ticks_per_packet_ = rate;
    return true;
  }

  // 27 MHz ticks per packet; 0 before the first rate.
  double ticks_per_packet() const noexcept { return ticks_per_packet_; }
  double bitrate() const noexcept { return ticks_per_packet_ > 0 ? 8.0 * kPacketSize * 27e6 / ticks_per_packet_ : 0; }

  // The seconds of a UTC_time field (16-bit MJD, then hours, minutes and seconds in BCD); -1 when
  // a digit is no decimal digit.
  static int64_t seconds(const uint8_t* t) noexcept {
    int64_t bcd[3];
    for (int i = 0; i < 3; ++i) {
      const uint8_t hi = t[2 + i] >> 4, lo = t[2 + i] & 0x0F;
      if (hi > 9 || lo > 9) return -1;
      bcd[i] = hi * 10 + lo;
    }
    return ((t[0] << 8) | t[1]) * int64_t{86400} + bcd[0] * 3600 + bcd[1] * 60 + bcd[2];
  }

private:
  uint64_t first_index_ = UINT64_MAX;
  int64_t first_utc_ = 0;
  double ticks_per_packet_ = 0;
};

// Feeds packets to the indicators. Time is counted in 27 MHz ticks: from the PCRs of the first PCR
// PID a PMT names (with wrap-around, between PCRs at the rate the last two PCRs give), from the
// packet index at the bit rate of the options, or, in a stream without PCRs, at the bit rate that
// its TDT/TOT times give once they are 10 s apart (the time counts from there). Before that, the
// stream is at time 0 and no interval runs out.
//
// The sections of the PSI/SI PIDs (PAT, CAT, the PMTs of the PAT, NIT, SDT/BAT, EIT and TDT/TOT)
// are reassembled once, here, so that a section whose CRC_32 fails is seen (the decoders drop it
// without telling); a section counts as arriving at the time of the packet in which it starts.
template <class F> class Monitor {
public:
  explicit Monitor(F sink, MonitorOptions options = {})
      : sink_(std::move(sink)), opt_(options), pids_(std::make_unique<std::array<PidState, 0x2000>>()) {
    pat_ = attach_pat(PatSink{this});
    cat_ = attach_cat(CatSink{this});
    for (uint16_t pid : {0x00, 0x01, 0x10, 0x11, 0x12, 0x14}) track_sections(pid);
    for (uint16_t pid = 0; pid < 0x20; ++pid) (*pids_)[pid].referenced = true;
    (*pids_)[0x1FFF].referenced = true;
    if (opt_.bitrate > 0) ticks_per_packet_ = kPacketBits * kClock / opt_.bitrate;
    watches_ = {{
        {Indicator::nit_actual_error, 0x10, 0x40, -1, opt_.nit_actual_interval, "NIT actual section"},
        {Indicator::sdt_actual_error, 0x11, 0x42, -1, opt_.sdt_actual_interval, "SDT actual section"},
        {Indicator::eit_actual_error, 0x12, 0x4E, 0, opt_.eit_actual_interval,
         "section 0 of the EIT present/following actual"},
        {Indicator::eit_actual_error, 0x12, 0x4E, 1, opt_.eit_actual_interval,
         "section 1 of the EIT present/following actual"},
        {Indicator::tdt_error, 0x14, 0x70, -1, opt_.tdt_interval, "TDT section"},
    }};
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
    if (pid == 0x1FFF) { // null packets carry nothing to check but the time they take
      now_ = time_of(index);
      if (now_ > next_due_) check_deadlines(index);
      return;
    }
    const bool tei = (p[1] & 0x80) != 0;
    const bool unit_start = (p[1] & 0x40) != 0;
    const uint8_t scrambling = p[3] >> 6;
    const uint8_t afc = (p[3] >> 4) & 3;
    const bool has_af = (afc & 2) != 0;
    const bool has_payload = (afc & 1) != 0;
    const uint8_t af_len = has_af ? p[4] : 0;
    const bool discontinuity = has_af && af_len > 0 && (p[5] & 0x80) != 0;

    if (!tei) read_pcr(p, pid, index, has_af, af_len, discontinuity);
    now_ = time_of(index);
    if (now_ > next_due_) check_deadlines(index);
    PidState& s = (*pids_)[pid];
    if (!s.seen) first_packet(s, pid);
    s.last_seen = now_;
    if (s.pid_reported) {
      s.pid_reported = false;
      due_by(now_ + ticks(opt_.pid_period));
    }
    continuity(s, pid, index, p);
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
    assemble(pid, index, p, start, unit_start);
    if (pid == 0) {
      if (pat_) pat_.push(p);
    } else if (pid == 1) {
      if (cat_) cat_.push(p);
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
    if (ref_pcr_ >= 0) return TimeBase::pcr;
    return estimated_ ? TimeBase::estimated : TimeBase::none;
  }
  // The bit rate the packet times rest on (given, from the last two PCRs, or estimated); 0 while
  // there is none.
  double bitrate() const { return ticks_per_packet_ > 0 ? kPacketBits * kClock / ticks_per_packet_ : 0; }
  F& sink() { return sink_; }

private:
  static constexpr double kClock = 27e6;
  static constexpr double kPacketBits = 8.0 * kPacketSize;
  static constexpr int64_t kPcrModulus = (int64_t{1} << 33) * 300;
  static constexpr int64_t kNever = INT64_MAX;

  struct PidState {
    int64_t last_seen = 0;
    int64_t first_seen = 0;
    int64_t last_section = 0; // the last PMT section
    int64_t last_pcr_time = 0;
    int64_t last_pcr = -1;
    ContinuityCounter cc;
    bool seen = false;
    bool pmt = false;        // a PMT PID of the PAT
    bool named = false;      // an elementary stream PID of a PMT
    bool pcr_pid = false;    // a PCR PID of a PMT
    bool referenced = false; // by the PAT, a PMT or the CAT, or reserved
    bool section_reported = false;
    bool pid_reported = false;
    bool cat_reported = false;
    int16_t assembler = -1; // of a PSI/SI PID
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
  struct CatSink {
    Monitor* m;
    void operator()(sectab_cat_t& cat) { m->on_cat(cat); }
  };
  struct Program {
    uint16_t number = 0;
    uint16_t pid = 0;
    bool received = false; // a PMT of the program came
    std::vector<uint16_t> streams;
    PmtDecoder<PmtSink> decoder;
  };

  // One section of a service information table, against its longest interval.
  struct SectionTrack {
    int64_t last = 0;
    int64_t limit = 0;
    uint16_t pid = 0;
    uint16_t extension = 0;
    uint8_t table_id = 0;
    uint8_t number = 0;
    bool reported = false;
    bool timed = false; // `last` was taken on the time base
  };
  // A present/following EIT subtable: which of its sections 0 and 1 came, from when.
  struct PfTable {
    int64_t first = 0;
    int64_t limit = 0;
    uint16_t service = 0;
    uint8_t table_id = 0;
    uint8_t sections = 0; // bit 0: section 0, bit 1: section 1
    bool reported = false;
  };
  // A table watched as a whole on its PID (section -1: any section).
  struct TableWatch {
    Indicator indicator;
    uint16_t pid;
    uint8_t table_id;
    int number;
    double interval;
    const char* what;
    int64_t last = 0;
    bool reported = false;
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
  static double seconds(int64_t ticks) { return static_cast<double>(ticks) / kClock; }

  int64_t time_of(uint64_t index) const {
    if (ticks_per_packet_ > 0 && (opt_.bitrate > 0 || ref_pcr_ >= 0 || estimated_))
      // Rounded half up, as the ticks are never negative (cheaper than a call of llround per packet).
      return ref_time_ + static_cast<int64_t>(static_cast<double>(index - ref_index_) * ticks_per_packet_ + 0.5);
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
      if (ref_pid_ == 0x1FFF && estimated_) {
        // The PCRs take over from the estimate, from the time it reached.
        ref_time_ = time_of(index);
        ticks_per_packet_ = 0;
        estimated_ = false;
      }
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
               seconds(delta > kPcrModulus / 2 ? kPcrModulus - delta : delta), opt_.pcr_jump);
      if (now - s.last_pcr_time > ticks(opt_.pcr_interval))
        report(Indicator::pcr_repetition_error, pid, "", index, "PCRs %.3f s apart, at most %.3f s",
               seconds(now - s.last_pcr_time), opt_.pcr_interval);
    }
    s.last_pcr = pcr;
    s.last_pcr_time = now;
  }

  // Without PCRs or a given bit rate, the TDT/TOT times give one.
  void estimate_time(uint64_t index, const uint8_t* section) {
    if (opt_.bitrate > 0 || ref_pcr_ >= 0 || !utc_clock_.take(index, section + 3)) return;
    ref_time_ = time_of(index);
    ref_index_ = index;
    ticks_per_packet_ = utc_clock_.ticks_per_packet();
    estimated_ = true;
  }

  // The intervals that ran out before this packet, each reported once until it is met again. They
  // are looked at when the earliest of them has passed (next_due_, which may be earlier than that
  // when a deadline moved on since).
  void check_deadlines(uint64_t index) {
    next_due_ = kNever;
    if (!pat_reported_) {
      if (now_ - last_pat_ > ticks(opt_.pat_interval)) {
        pat_reported_ = true;
        report(Indicator::pat_error_2, 0, "PAT", index, "no PAT section for %.3f s, at most %.3f s",
               seconds(now_ - last_pat_), opt_.pat_interval);
      } else {
        due_by(last_pat_ + ticks(opt_.pat_interval));
      }
    }
    for (auto& prog : programs_) {
      PidState& s = (*pids_)[prog->pid];
      if (!s.section_reported) {
        if (now_ - s.last_section > ticks(opt_.pmt_interval)) {
          s.section_reported = true;
          report(Indicator::pmt_error_2, prog->pid, "PMT", index, "no PMT section for %.3f s, at most %.3f s",
                 seconds(now_ - s.last_section), opt_.pmt_interval);
        } else {
          due_by(s.last_section + ticks(opt_.pmt_interval));
        }
      }
      for (uint16_t es : prog->streams) {
        PidState& e = (*pids_)[es];
        if (e.pid_reported) continue;
        if (now_ - e.last_seen > ticks(opt_.pid_period)) {
          e.pid_reported = true;
          report(Indicator::pid_error, es, "PMT", index, "PID of program %u absent for %.3f s, at most %.3f s",
                 prog->number, seconds(now_ - e.last_seen), opt_.pid_period);
        } else {
          due_by(e.last_seen + ticks(opt_.pid_period));
        }
      }
    }
    for (TableWatch& w : watches_) {
      const int64_t due = w.last + ticks(w.interval);
      if (w.reported || !(opt_.expect_si || si_seen_)) continue;
      if (now_ > due) {
        w.reported = true;
        report(w.indicator, w.pid, table_name(w.table_id), index, "no %s for %.3f s, at most %.3f s", w.what,
               seconds(now_ - w.last), w.interval);
      } else {
        next_due_ = std::min(next_due_, due);
      }
    }
    for (auto& [key, t] : tracks_) {
      if (t.reported) continue;
      if (now_ > t.last + t.limit) {
        t.reported = true;
        missed_section(t, index);
      } else {
        next_due_ = std::min(next_due_, t.last + t.limit);
      }
    }
    for (auto& [key, t] : pf_tables_) {
      if (t.reported || t.sections == 3) continue;
      if (now_ > t.first + t.limit) {
        t.reported = true;
        report(Indicator::eit_pf_error, 0x12, "EIT", index,
               "section %u of the present/following table 0x%02X of service 0x%04X absent for %.3f s, section %u "
               "present",
               t.sections == 1 ? 1u : 0u, t.table_id, t.service, seconds(now_ - t.first), t.sections == 1 ? 0u : 1u);
      } else {
        next_due_ = std::min(next_due_, t.first + t.limit);
      }
    }
    if (psi_ready_ < 0) return;
    const int64_t period = ticks(opt_.unreferenced_period);
    std::erase_if(unreferenced_, [&](uint16_t pid) {
      const PidState& s = (*pids_)[pid];
      if (s.referenced) return true;
      const int64_t due = std::max(s.first_seen, psi_ready_) + period;
      if (now_ <= due) {
        next_due_ = std::min(next_due_, due);
        return false;
      }
      report(Indicator::unreferenced_pid, pid, "", index,
             "PID referenced by no PAT, PMT or CAT for %.3f s, at most %.3f s",
             seconds(now_ - std::max(s.first_seen, psi_ready_)), opt_.unreferenced_period);
      return true;
    });
  }

  void due_by(int64_t due) { next_due_ = std::min(next_due_, due); }

  void missed_section(const SectionTrack& t, uint64_t index) {
    const char* table = table_name(t.table_id);
    report(Indicator::si_repetition_error, t.pid, table, index,
           "section %u of table_id 0x%02X (extension 0x%04X) not repeated for %.3f s, at most %.3f s", t.number,
           t.table_id, t.extension, seconds(now_ - t.last), seconds(t.limit));
    Indicator own;
    if (t.table_id == 0x41)
      own = Indicator::nit_other_error;
    else if (t.table_id == 0x46)
      own = Indicator::sdt_other_error;
    else if (t.table_id == 0x4F && t.number <= 1)
      own = Indicator::eit_other_error;
    else
      return;
    report(own, t.pid, table, index,
           "section %u of table_id 0x%02X (extension 0x%04X) absent for %.3f s, at most %.3f s", t.number, t.table_id,
           t.extension, seconds(now_ - t.last), seconds(t.limit));
  }

  void first_packet(PidState& s, uint16_t pid) {
    s.seen = true;
    s.first_seen = now_;
    if (s.referenced) return;
    unreferenced_.push_back(pid);
    if (psi_ready_ >= 0) due_by(now_ + ticks(opt_.unreferenced_period));
  }

  void continuity(PidState& s, uint16_t pid, uint64_t index, const uint8_t* p) {
    if (s.cc.next(p) != ContinuityCounter::Result::error) return;
    if (s.assembler >= 0) (*assemblers_[static_cast<size_t>(s.assembler)]).total = 0;
    report(Indicator::continuity_count_error, pid, "", index, "continuity_counter %u, required %u%s", p[3] & 0x0F,
           s.cc.expected(), s.cc.repeated() ? " (a packet repeated more than once)" : "");
  }

  static const char* table_name(uint8_t table_id) {
    switch (table_id) {
    case 0x00:
      return "PAT";
    case 0x01:
      return "CAT";
    case 0x02:
      return "PMT";
    case 0x40:
    case 0x41:
      return "NIT";
    case 0x42:
    case 0x46:
      return "SDT";
    case 0x4A:
      return "BAT";
    case 0x70:
      return "TDT";
    case 0x73:
      return "TOT";
    default:
      return table_id >= 0x4E && table_id <= 0x6F ? "EIT" : "";
    }
  }

  // The sections of a PSI/SI PID put together again, each with the time of the packet it starts in.
  struct Assembler {
    std::array<uint8_t, 4096> bytes;
    size_t size = 0;
    size_t total = 0; // 3 until the section_length is known; 0 while no section is open
    int64_t start = 0;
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
        a.start = now_;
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
        section(a, pid, index);
      }
    }
  }

  // A whole section of a PSI/SI PID.
  void section(const Assembler& a, uint16_t pid, uint64_t index) {
    const uint8_t* d = a.bytes.data();
    const uint8_t table_id = d[0];
    if (table_id == 0x72) return; // stuffing
    const bool long_form = (d[1] & 0x80) != 0;
    if (long_form && a.size < 12) return;
    // A TOT carries a CRC_32 in the short form.
    if (long_form || (table_id == 0x73 && a.size >= 14)) {
      uint32_t crc = 0xFFFFFFFF;
      for (size_t i = 0; i < a.size; ++i) crc = (crc << 8) ^ sectab_crc32_table[(crc >> 24) ^ d[i]];
      if (crc != 0) {
        report(Indicator::crc_error, pid, table_name(table_id), index, "CRC_32 of a section with table_id 0x%02X fails",
               table_id);
        return;
      }
    }
    // The time of the section is the time of the packet it started in.
    const int64_t now = now_;
    now_ = a.start;
    if (pid <= 1)
      psi_section(pid, table_id, index);
    else if ((*pids_)[pid].pmt && table_id == 0x02)
      pmt_section((*pids_)[pid]);
    else if (pid >= 0x10 && pid <= 0x14)
      si_section(pid, d, a.size, long_form, index);
    now_ = now;
  }

  void psi_section(uint16_t pid, uint8_t table_id, uint64_t index) {
    if (pid == 0) {
      if (table_id != 0x00) {
        report(Indicator::pat_error_2, pid, "PAT", index, "table_id 0x%02X on PID 0, required 0x00", table_id);
        return;
      }
      last_pat_ = now_;
      pat_reported_ = false;
      due_by(now_ + ticks(opt_.pat_interval));
    } else if (table_id != 0x01) {
      report(Indicator::cat_error, pid, "CAT", index, "table_id 0x%02X on PID 1, required 0x01", table_id);
    } else {
      cat_seen_ = true;
    }
  }

  void pmt_section(PidState& s) {
    s.last_section = now_;
    s.section_reported = false;
    due_by(now_ + ticks(opt_.pmt_interval));
  }

  // The table_ids a PID of the service information may carry, with stuffing (0x72) besides.
  bool allowed(uint16_t pid, uint8_t table_id, Indicator& indicator, const char*& required) {
    switch (pid) {
    case 0x10:
      indicator = Indicator::nit_actual_error, required = "0x40 or 0x41";
      return table_id == 0x40 || table_id == 0x41;
    case 0x11:
      indicator = Indicator::sdt_actual_error, required = "0x42, 0x46 or 0x4A";
      return table_id == 0x42 || table_id == 0x46 || table_id == 0x4A;
    case 0x12:
      indicator = Indicator::eit_actual_error, required = "0x4E to 0x6F";
      return table_id >= 0x4E && table_id <= 0x6F;
    default:
      indicator = Indicator::tdt_error, required = "0x70, 0x71 or 0x73";
      return table_id == 0x70 || table_id == 0x71 || table_id == 0x73;
    }
  }

  double longest_interval(uint8_t table_id) const {
    switch (table_id) {
    case 0x40:
      return opt_.nit_actual_interval;
    case 0x41:
      return opt_.nit_other_interval;
    case 0x42:
      return opt_.sdt_actual_interval;
    case 0x46:
      return opt_.sdt_other_interval;
    case 0x4A:
      return opt_.bat_interval;
    case 0x4E:
      return opt_.eit_actual_interval;
    case 0x4F:
      return opt_.eit_other_interval;
    case 0x70:
      return opt_.tdt_interval;
    case 0x73:
      return opt_.tot_interval;
    default:
      return opt_.eit_schedule_interval; // 0x50 to 0x6F
    }
  }

  void si_section(uint16_t pid, const uint8_t* d, size_t size, bool long_form, uint64_t index) {
    const uint8_t table_id = d[0];
    if (!si_seen_) {
      si_seen_ = true;
      next_due_ = 0; // the table watches run from now on
    }
    Indicator wrong;
    const char* required;
    if (!allowed(pid, table_id, wrong, required)) {
      report(wrong, pid, table_name(table_id), index, "table_id 0x%02X on PID 0x%04X, required %s", table_id, pid,
             required);
      return;
    }
    if (table_id == 0x70 || table_id == 0x73) {
      if (size < 8) return;
    } else if (!long_form) {
      return;
    }
    const uint16_t extension = long_form ? static_cast<uint16_t>((d[3] << 8) | d[4]) : 0;
    const uint8_t number = long_form ? d[6] : 0;
    // An SDT and an EIT name the transport stream and network of their services; the EIT after
    // the header, the SDT its network only (the extension is the transport stream).
    uint32_t where = 0;
    if ((table_id == 0x42 || table_id == 0x46) && size >= 12) where = (d[8] << 8) | d[9];
    if (table_id >= 0x4E && size >= 14) where = (uint32_t{d[8]} << 24) | (d[9] << 16) | (d[10] << 8) | d[11];
    const uint64_t key = (uint64_t{table_id} << 56) | (uint64_t{extension} << 40) | (uint64_t{where} << 8) | number;
    const int64_t limit = ticks(longest_interval(table_id));
    auto [it, fresh] = tracks_.try_emplace(key);
    SectionTrack& t = it->second;
    const bool timed = time_base() != TimeBase::none;
    if (fresh) {
      t = SectionTrack{now_, limit, pid, extension, table_id, number, false, timed};
    } else {
      const int64_t gap = now_ - t.last;
      // Before the time base every section comes at 0: no gap can be measured from there.
      if (gap < ticks(opt_.section_gap) && t.timed && timed) {
        report(Indicator::si_repetition_error, pid, table_name(table_id), index,
               "section %u of table_id 0x%02X (extension 0x%04X) again after %.3f s, at least %.3f s", number, table_id,
               extension, seconds(gap), opt_.section_gap);
        Indicator own;
        if (watched(table_id, own))
          report(own, pid, table_name(table_id), index, "two sections of table_id 0x%02X %.3f s apart, at least %.3f s",
                 table_id, seconds(gap), opt_.section_gap);
      }
      t.last = now_;
      t.reported = false;
      t.timed = timed;
    }
    due_by(now_ + limit);
    for (TableWatch& w : watches_) {
      if (w.table_id != table_id || (w.number >= 0 && w.number != number)) continue;
      w.last = now_;
      w.reported = false;
      due_by(now_ + ticks(w.interval));
    }
    if ((table_id == 0x4E || table_id == 0x4F) && number <= 1) {
      auto [pf, first] = pf_tables_.try_emplace(key & ~uint64_t{0xFF});
      if (first) {
        pf->second = PfTable{now_, limit, extension, table_id, 0, false};
        due_by(now_ + limit);
      }
      pf->second.sections |= static_cast<uint8_t>(1u << number);
    }
    if (table_id == 0x70 || table_id == 0x73) estimate_time(index, d);
  }

  static bool watched(uint8_t table_id, Indicator& indicator) {
    switch (table_id) {
    case 0x40:
      indicator = Indicator::nit_actual_error;
      return true;
    case 0x42:
      indicator = Indicator::sdt_actual_error;
      return true;
    case 0x4E:
      indicator = Indicator::eit_actual_error;
      return true;
    case 0x70:
      indicator = Indicator::tdt_error;
      return true;
    default:
      return false;
    }
  }

  void track_sections(uint16_t pid) {
    PidState& s = (*pids_)[pid];
    if (s.assembler >= 0) return;
    s.assembler = static_cast<int16_t>(assemblers_.size());
    assemblers_.push_back(std::make_unique<Assembler>());
  }

  void reference(uint16_t pid) {
    PidState& s = (*pids_)[pid & 0x1FFF];
    s.referenced = true;
  }

  // The PIDs that CA descriptors name (ECMs in a PMT, EMMs in the CAT).
  void reference_ca(sectab_descriptor_t* list) {
    for (sectab_descriptor_t* d = list; d != nullptr; d = d->p_next)
      if (d->i_tag == 0x09)
        if (const sectab_ca_dr_t* ca = decode<sectab_ca_dr_t>(*d)) reference(ca->i_ca_pid);
  }

  // A new PAT: the programs it keeps keep their PMT decoders (and what their PMTs named).
  void on_pat(sectab_pat_t& pat) {
    std::vector<std::unique_ptr<Program>> kept;
    for (const sectab_pat_program_t* e = pat.p_first_program; e != nullptr; e = e->p_next) {
      if (e->i_number == 0) {
        reference(e->i_pid); // the network PID
        continue;
      }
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
      s.referenced = true;
      if (!s.pmt) {
        s.pmt = true;
        s.last_section = now_;
        s.section_reported = false;
        due_by(now_ + ticks(opt_.pmt_interval));
      }
    }
    programs_ = std::move(kept);
    psi_complete();
  }

  void on_pmt(Program& prog, sectab_pmt_t& pmt) {
    prog.streams.clear();
    prog.received = true;
    if (pmt.i_pcr_pid != 0x1FFF) {
      (*pids_)[pmt.i_pcr_pid].pcr_pid = true;
      reference(pmt.i_pcr_pid);
    }
    reference_ca(pmt.p_first_descriptor);
    for (sectab_pmt_es_t* es = pmt.p_first_es; es != nullptr; es = es->p_next) {
      PidState& s = (*pids_)[es->i_pid];
      if (!s.named && !s.seen) s.last_seen = now_;
      due_by(s.last_seen + ticks(opt_.pid_period));
      s.named = true;
      s.referenced = true;
      reference_ca(es->p_first_descriptor);
      prog.streams.push_back(es->i_pid);
    }
    psi_complete();
  }

  void on_cat(sectab_cat_t& cat) { reference_ca(cat.p_first_descriptor); }

  // Once every program of the PAT has had its PMT, a PID that none of them names is unreferenced
  // after a while.
  void psi_complete() {
    if (psi_ready_ >= 0) return;
    for (const auto& prog : programs_)
      if (!prog->received) return;
    psi_ready_ = now_;
    due_by(now_ + ticks(opt_.unreferenced_period));
  }

  F sink_;
  MonitorOptions opt_;
  std::unique_ptr<std::array<PidState, 0x2000>> pids_;
  PatDecoder<PatSink> pat_;
  CatDecoder<CatSink> cat_;
  std::vector<std::unique_ptr<Assembler>> assemblers_;
  std::vector<std::unique_ptr<Program>> programs_;
  std::map<uint64_t, SectionTrack> tracks_;
  std::map<uint64_t, PfTable> pf_tables_;
  std::array<TableWatch, 5> watches_;
  std::vector<uint16_t> unreferenced_; // PIDs seen and not (yet) referenced
  int64_t next_due_ = 0;
  int64_t psi_ready_ = -1; // when every PMT of the PAT had come, -1 before
  uint64_t packets_ = 0;
  int64_t now_ = 0;
  int64_t last_pat_ = 0;
  bool pat_reported_ = false;
  bool cat_seen_ = false;
  bool si_seen_ = false;
  bool synced_ = true;
  unsigned good_run_ = 0;
  unsigned bad_run_ = 0;
  // The time base: the time and index of the last PCR of the reference PID (or of packet 0).
  uint16_t ref_pid_ = 0x1FFF;
  int64_t ref_pcr_ = -1;
  int64_t ref_time_ = 0;
  uint64_t ref_index_ = 0;
  double ticks_per_packet_ = 0;
  UtcClock utc_clock_;
  bool estimated_ = false; // the time base is the estimate of utc_clock_
};

template <class F> Monitor(F) -> Monitor<F>;
template <class F> Monitor(F, MonitorOptions) -> Monitor<F>;

} // namespace sectab
