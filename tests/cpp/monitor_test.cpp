// The monitor's indicators on small streams: one program whose PAT and PMT repeat at a chosen
// interval, two elementary streams, and one change each case makes to that stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "monitor.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kVideo = 0x101; // also the PCR PID
constexpr uint16_t kAudio = 0x102;
// One packet a millisecond.
constexpr double kBitrate = 188 * 8 * 1000;

// A stream built one millisecond (one packet) at a time.
struct Stream {
  int pat_ms = 100; // 0: never
  int pmt_ms = 100; // 0: never
  int pcr_ms = 0;   // 0: no PCR; else PCRs on kVideo with the stream's time
  int duration_ms = 2000;
  bool audio = true;
  std::function<int64_t(int)> pcr_offset = [](int) { return int64_t{0}; }; // 27 MHz ticks added at ms
  std::function<bool(int)> pcr_discontinuity = [](int) { return false; };

  Bytes build() const {
    sectab::Packetizer pk;
    sectab::Pat pat = sectab::make_table<sectab_pat_t>();
    sectab_InitPAT(pat.get(), 1, 0, 1);
    sectab_PATAddProgram(pat.get(), 1, kPmtPid);
    sectab::Sections pat_sections(sectab_GenPATSections(pat.get(), 0));
    sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
    sectab_InitPMT(pmt.get(), 1, 0, 1, kVideo);
    sectab_PMTAddES(pmt.get(), 0x02, kVideo);
    sectab_PMTAddES(pmt.get(), 0x04, kAudio);
    sectab::Sections pmt_sections(sectab_GenPMTSections(pmt.get()));
    Bytes ts;
    uint8_t cc[2] = {0, 0};
    for (int ms = 0; ms < duration_ms; ++ms) {
      const size_t before = ts.size();
      if (pat_ms != 0 && ms % pat_ms == 0)
        pk.put_chain(0, pat_sections.get(), ts);
      else if (pmt_ms != 0 && (ms - 1) % pmt_ms == 0)
        pk.put_chain(kPmtPid, pmt_sections.get(), ts);
      else if (pcr_ms != 0 && ms % pcr_ms == 2 % pcr_ms) {
        const Bytes p = pcr_packet(ms, cc[0]);
        ts.insert(ts.end(), p.begin(), p.end());
      } else {
        const bool video = !audio || ms % 2 == 0;
        es_packet(video ? kVideo : kAudio, cc[video ? 0 : 1]++, ts);
      }
      EXPECT_EQ(ts.size(), before + sectab::kPacketSize);
    }
    return ts;
  }

  // An adaptation field only (the continuity_counter stays) with the PCR of the millisecond.
  Bytes pcr_packet(int ms, uint8_t cc) const {
    Bytes p(sectab::kPacketSize, 0xFF);
    const int64_t pcr = int64_t{ms} * 27000 + pcr_offset(ms);
    const int64_t base = pcr / 300, ext = pcr % 300;
    p[0] = 0x47;
    p[1] = kVideo >> 8;
    p[2] = kVideo & 0xFF;
    p[3] = static_cast<uint8_t>(0x20 | ((cc + 15) & 0x0F));
    p[4] = 183;
    p[5] = static_cast<uint8_t>(0x10 | (pcr_discontinuity(ms) ? 0x80 : 0));
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext);
    return p;
  }

  static void es_packet(uint16_t pid, uint8_t cc, Bytes& ts) {
    const size_t at = ts.size();
    ts.resize(at + sectab::kPacketSize, 0xAA);
    ts[at] = 0x47;
    ts[at + 1] = static_cast<uint8_t>(pid >> 8);
    ts[at + 2] = static_cast<uint8_t>(pid);
    ts[at + 3] = static_cast<uint8_t>(0x10 | (cc & 0x0F));
  }
};

uint8_t* packet(Bytes& ts, size_t ms) {
  return ts.data() + ms * sectab::kPacketSize;
}

struct Case {
  const char* name;
  std::function<void(Stream&)> shape;
  std::function<void(Bytes&)> change;
  std::vector<std::pair<std::string, uint16_t>> events; // indicator and PID, in order
  bool by_pcr = false;                                  // the time base from the PCRs rather than from the bit rate
};

const auto kNoShape = [](Stream&) {};
const auto kNoChange = [](Bytes&) {};
// PCRs every 20 ms whose values jump 150 ms ahead at 1 s.
const auto kPcrJump = [](Stream& s) {
  s.pcr_ms = 20;
  s.audio = false;
  s.pcr_offset = [](int ms) { return ms >= 1000 ? int64_t{27000 * 150} : 0; };
};

// Repeats packet `at` `times` times right after it.
void repeat_packet(Bytes& ts, size_t at, size_t times) {
  const Bytes p(packet(ts, at), packet(ts, at) + sectab::kPacketSize);
  for (size_t i = 0; i < times; ++i)
    ts.insert(ts.begin() + static_cast<ptrdiff_t>((at + 1) * sectab::kPacketSize), p.begin(), p.end());
}

// Puts a copy of packet `from` in place of packet `to`.
void copy_packet(Bytes& ts, size_t from, size_t to) {
  std::copy_n(packet(ts, from), sectab::kPacketSize, packet(ts, to));
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"Clean", kNoShape, kNoChange, {}},
      {"PatAtItsLimit", [](Stream& s) { s.pat_ms = 500; }, kNoChange, {}},
      {"PatPastItsLimit",
       [](Stream& s) { s.pat_ms = 501; },
       kNoChange,
       {{"PAT_error_2", 0}, {"PAT_error_2", 0}, {"PAT_error_2", 0}}},
      {"PatScrambled", kNoShape, [](Bytes& ts) { packet(ts, 200)[3] |= 0x80; }, {{"PAT_error_2", 0}, {"CAT_error", 0}}},
      {"OtherTableOnPid0",
       kNoShape,
       [](Bytes& ts) {
         // The PMT's bytes under a PAT packet's header and continuity_counter.
         std::copy_n(packet(ts, 101) + 4, 184, packet(ts, 200) + 4);
       },
       {{"PAT_error_2", 0}}},
      {"PmtAtItsLimit", [](Stream& s) { s.pmt_ms = 500; }, kNoChange, {}},
      {"PmtPastItsLimit",
       [](Stream& s) { s.pmt_ms = 501; },
       kNoChange,
       {{"PMT_error_2", kPmtPid}, {"PMT_error_2", kPmtPid}, {"PMT_error_2", kPmtPid}}},
      {"PmtMissing", [](Stream& s) { s.pmt_ms = 0; }, kNoChange, {{"PMT_error_2", kPmtPid}}},
      {"PmtScrambled",
       kNoShape,
       [](Bytes& ts) { packet(ts, 301)[3] |= 0xC0; },
       {{"PMT_error_2", kPmtPid}, {"CAT_error", kPmtPid}}},
      {"PidNeverComes",
       [](Stream& s) {
         s.audio = false;
         s.duration_ms = 5200;
       },
       kNoChange,
       {{"PID_error", kAudio}}},
      {"PidWithinItsPeriod",
       [](Stream& s) {
         s.audio = false;
         s.duration_ms = 5000;
       },
       kNoChange,
       {}},
      {"ContinuityBreak",
       kNoShape,
       [](Bytes& ts) { packet(ts, 502)[3] ^= 0x08; },
       {{"Continuity_count_error", kVideo}, {"Continuity_count_error", kVideo}}},
      {"OneDuplicateAllowed", kNoShape, [](Bytes& ts) { repeat_packet(ts, 502, 1); }, {}},
      {"TwoDuplicates", kNoShape, [](Bytes& ts) { repeat_packet(ts, 502, 2); }, {{"Continuity_count_error", kVideo}}},
      {"DiscontinuityIndicatorResets",
       kNoShape,
       [](Bytes& ts) {
         uint8_t* p = packet(ts, 502);
         p[3] = static_cast<uint8_t>(0x30 | ((p[3] + 7) & 0x0F));
         p[4] = 1;
         p[5] = 0x80;
         for (size_t ms = 504; ms < 2000; ms += 2)
           if (packet(ts, ms)[1] == (kVideo >> 8) && packet(ts, ms)[2] == (kVideo & 0xFF))
             packet(ts, ms)[3] = static_cast<uint8_t>(0x10 | ((packet(ts, ms)[3] + 7) & 0x0F));
       },
       {}},
      {"AdaptationFieldPastThePacket",
       kNoShape,
       [](Bytes& ts) {
         uint8_t* p = packet(ts, 1999);
         p[3] = static_cast<uint8_t>(0x30 | (p[3] & 0x0F));
         p[4] = 250;
       },
       {}},
      {"TransportError", kNoShape, [](Bytes& ts) { packet(ts, 702)[1] |= 0x80; }, {{"Transport_error", kVideo}}},
      {"PatCrcFails", kNoShape, [](Bytes& ts) { packet(ts, 300)[20] ^= 0x01; }, {{"CRC_error", 0}}},
      {"PmtCrcFails", kNoShape, [](Bytes& ts) { packet(ts, 301)[10] ^= 0x01; }, {{"CRC_error", kPmtPid}}},
      {"SyncByteError",
       kNoShape,
       [](Bytes& ts) { packet(ts, 602)[0] = 0x46; },
       {{"Sync_byte_error", 0x1FFF}, {"Continuity_count_error", kVideo}}},
      {"SyncLoss",
       kNoShape,
       [](Bytes& ts) {
         packet(ts, 602)[0] = 0;
         packet(ts, 603)[0] = 0;
       },
       {{"Sync_byte_error", 0x1FFF},
        {"Sync_byte_error", 0x1FFF},
        {"TS_sync_loss", 0x1FFF},
        {"Continuity_count_error", kVideo},
        {"Continuity_count_error", kAudio}}},
      {"ScrambledWithoutCat", kNoShape, [](Bytes& ts) { packet(ts, 802)[3] |= 0x80; }, {{"CAT_error", kVideo}}},
      {"OtherTableOnPid1",
       kNoShape,
       [](Bytes& ts) {
         copy_packet(ts, 101, 902);
         packet(ts, 902)[1] = 0x40;
         packet(ts, 902)[2] = 0x01;
       },
       {{"CAT_error", 1}, {"Continuity_count_error", kVideo}}},
      {"PcrAtItsLimit",
       [](Stream& s) {
         s.pcr_ms = 40;
         s.audio = false;
       },
       kNoChange,
       {},
       true},
      {"PcrPastItsLimit",
       [](Stream& s) {
         s.pcr_ms = 41;
         s.audio = false;
         s.duration_ms = 200;
       },
       kNoChange,
       {{"PCR_repetition_error", kVideo},
        {"PCR_repetition_error", kVideo},
        {"PCR_repetition_error", kVideo},
        {"PCR_repetition_error", kVideo}},
       true},
      {"PcrWrapsAround",
       [](Stream& s) {
         s.pcr_ms = 20;
         s.audio = false;
         // The 33-bit base wraps at 0.5 s.
         s.pcr_offset = [](int) { return (int64_t{1} << 33) * 300 - 27000 * 500; };
       },
       kNoChange,
       {},
       true},
      {"PcrJump", kPcrJump, kNoChange, {{"PCR_discontinuity_indicator_error", kVideo}}, true},
      {"PcrJumpAnnounced",
       [](Stream& s) {
         kPcrJump(s);
         s.pcr_discontinuity = [](int ms) { return ms == 1002; };
       },
       kNoChange,
       {},
       true},
  };
  return all;
}

class MonitorIndicators : public testing::TestWithParam<size_t> {};

TEST_P(MonitorIndicators, ReportsWhatTheStreamBreaks) {
  const Case& c = cases()[GetParam()];
  Stream stream;
  c.shape(stream);
  Bytes ts = stream.build();
  c.change(ts);
  std::vector<sectab::MonitorEvent> events;
  sectab::MonitorOptions options;
  if (!c.by_pcr) options.bitrate = kBitrate;
  sectab::Monitor monitor([&](const sectab::MonitorEvent& e) { events.push_back(e); }, options);
  EXPECT_EQ(monitor.push(ts), ts.size() / sectab::kPacketSize);
  std::vector<std::pair<std::string, uint16_t>> seen;
  for (const auto& e : events) {
    seen.emplace_back(sectab::indicator_name(e.indicator), e.pid);
    EXPECT_EQ(e.priority, sectab::indicator_priority(e.indicator));
    EXPECT_FALSE(e.text.empty());
  }
  EXPECT_EQ(seen, c.events) << [&] {
    std::string all;
    for (const auto& e : events)
      all += std::string(sectab::indicator_name(e.indicator)) + " pid " + std::to_string(e.pid) + " at " +
             std::to_string(e.time) + " packet " + std::to_string(e.packet) + ": " + e.text + "\n";
    return all;
  }();
}

INSTANTIATE_TEST_SUITE_P(Cases, MonitorIndicators, testing::Range(size_t{0}, cases().size()),
                         [](const testing::TestParamInfo<size_t>& i) { return std::string(cases()[i.param].name); });

// The time of an event is the stream's: at 1 ms a packet, the PAT that should have come by 0.5 s is
// missed at packet 501, and its text says what was seen and required.
TEST(Monitor, EventsCarryTheirTimeAndWhatWasRequired) {
  Stream stream;
  stream.pat_ms = 0;
  stream.pmt_ms = 0;
  const Bytes ts = stream.build();
  std::vector<sectab::MonitorEvent> events;
  sectab::MonitorOptions options;
  options.bitrate = kBitrate;
  sectab::Monitor monitor([&](const sectab::MonitorEvent& e) { events.push_back(e); }, options);
  monitor.push(ts);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].indicator, sectab::Indicator::pat_error_2);
  EXPECT_EQ(events[0].priority, 1);
  EXPECT_STREQ(events[0].table, "PAT");
  EXPECT_EQ(events[0].packet, 501u);
  EXPECT_DOUBLE_EQ(events[0].time, 0.501);
  EXPECT_EQ(events[0].text, "no PAT section for 0.501 s, at most 0.500 s");
}

} // namespace
