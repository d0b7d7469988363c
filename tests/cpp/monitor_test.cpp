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
// Named by the PMT only when Stream::ecm is set; otherwise packets on it are unreferenced.
constexpr uint16_t kEcm = 0x300;
// One packet a millisecond.
constexpr double kBitrate = 188 * 8 * 1000;

// A section of one packet or less: the long form with its CRC_32, or the short form of a TDT.
sectab::Sections make_section(uint8_t table_id, uint16_t extension, uint8_t number, uint8_t last, const Bytes& payload,
                              bool long_form = true) {
  // The long form has an 8-byte header and a 4-byte CRC_32, the short form 3 bytes and no CRC. The
  // 3-byte SDT payload gives 8 + 3 + 4 = 15 bytes, the 5-byte TDT payload 3 + 5 = 8.
  const size_t header = long_form ? 8 : 3;
  const size_t size = header + payload.size() + (long_form ? 4 : 0);
  sectab::Sections owned(sectab_NewPSISection(static_cast<int>(size)));
  sectab_psi_section_t* s = owned.get();
  std::copy(payload.begin(), payload.end(), s->p_data + header);
  s->i_table_id = table_id;
  s->b_syntax_indicator = long_form ? 1 : 0;
  s->b_private_indicator = 1;
  s->i_extension = extension;
  s->i_version = 0;
  s->b_current_next = 1;
  s->i_number = number;
  s->i_last_number = last;
  // The payload bounds leave out the header and the CRC_32, which takes the four bytes after
  // p_payload_end in the long form.
  s->p_payload_start = s->p_data + header;
  s->p_payload_end = s->p_data + header + payload.size();
  // The length field counts what follows the first three bytes: 12 for a section of 15 bytes.
  s->i_length = static_cast<uint16_t>(size - 3);
  // Comes last because it writes the header from the fields set above and computes the CRC over
  // the finished bytes.
  sectab_BuildPSISection(s);
  return owned;
}

// A section sent every `period_ms` from `offset_ms` on a PID; `make` builds it for the millisecond.
struct Send {
  uint16_t pid;
  // Must not be 0, since Stream::due divides by it. A period longer than the stream sends the
  // section once.
  int period_ms;
  int offset_ms;
  // Must give a section that fits in one packet, or build() loses its one packet per millisecond.
  std::function<sectab::Sections(int ms)> make;
};

// The network and transport stream of an SDT or EIT (original_network_id, and for an EIT the
// transport_stream_id before it).
Bytes sdt_payload() {
  // original_network_id 1 and the reserved byte, with no services after them.
  return {0x00, 0x01, 0xFF};
}
Bytes eit_payload() {
  // Both ids are 1, and the last byte is last_table_id, equal to the section's own table_id 0x4E.
  // There are no events.
  return {0x00, 0x01, 0x00, 0x01, 0x00, 0x4E};
}
// The UTC_time of the second (MJD 60000 from midnight).
Bytes utc_at(int second) {
  // Two decimal digits in one byte, so 59 becomes 0x59. Second 3725 gives 0x01, 0x02, 0x05, that
  // is 01:02:05.
  const auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
  return {0xEA, 0x60, bcd(second / 3600), bcd(second / 60 % 60), bcd(second % 60)};
}

// The default offsets (3 for the NIT, 5 here, 7 and 9 for the EIT, 11 for the TDT) keep the tables
// in separate slots, away from the PAT on the hundreds and the PMT one millisecond later.
Send sdt_actual(int period_ms, int offset_ms = 5) {
  return {0x11, period_ms, offset_ms, [](int) { return make_section(0x42, 1, 0, 0, sdt_payload()); }};
}
Send eit_actual(uint8_t number, int period_ms = 1000) {
  // last_section_number is 1 for both numbers, so sections 0 and 1 together make the complete
  // present/following table. They are sent two milliseconds apart.
  return {0x12, period_ms, 7 + 2 * number, [number](int) { return make_section(0x4E, 1, number, 1, eit_payload()); }};
}
Send nit_actual(int period_ms = 1000) {
  // Two 12-bit lengths of zero under their reserved bits: no network descriptors and no transport
  // streams.
  return {0x10, period_ms, 3, [](int) { return make_section(0x40, 1, 0, 0, {0xF0, 0x00, 0xF0, 0x00}); }};
}
Send tdt(int period_ms = 1000) {
  // The time carried follows the stream: the TDT at 11 ms says second 0 and the one at 10011 ms
  // second 10. Timing by TDT depends on this.
  return {0x14, period_ms, 11, [](int ms) { return make_section(0x70, 0, 0, 0, utc_at(ms / 1000), false); }};
}

// A stream built one millisecond (one packet) at a time.
struct Stream {
  int pat_ms = 100; // 0: never
  int pmt_ms = 100; // 0: never
  int pcr_ms = 0;   // 0: no PCR; else PCRs on kVideo with the stream's time
  int duration_ms = 2000;
  bool audio = true;
  bool ecm = false; // the PMT names an ECM PID in a CA descriptor
  std::vector<Send> sends;
  std::function<int64_t(int)> pcr_offset = [](int) { return int64_t{0}; }; // 27 MHz ticks added at ms
  std::function<bool(int)> pcr_discontinuity = [](int) { return false; };

  // Fills each millisecond with one packet, chosen in a fixed order: PAT, PMT, a section that is
  // due, PCR, and otherwise elementary stream data. Something that finds its slot taken is skipped
  // for that period and not moved.
  Bytes build() const {
    sectab::Packetizer pk;
    sectab::Pat pat = sectab::make_table<sectab_pat_t>();
    sectab_InitPAT(pat.get(), 1, 0, 1);
    sectab_PATAddProgram(pat.get(), 1, kPmtPid);
    sectab::Sections pat_sections(sectab_GenPATSections(pat.get(), 0));
    sectab::Pmt pmt = sectab::make_table<sectab_pmt_t>();
    sectab_InitPMT(pmt.get(), 1, 0, 1, kVideo);
    // A CA descriptor body: the system id, then the 13-bit PID under three reserved bits. For
    // 0x300 the last two bytes are 0xE3 0x00.
    const uint8_t ca[4] = {0x0B, 0x00, 0xE0 | (kEcm >> 8), kEcm & 0xFF};
    if (ecm) sectab_PMTAddDescriptor(pmt.get(), 0x09, 4, ca);
    sectab_PMTAddES(pmt.get(), 0x02, kVideo);
    sectab_PMTAddES(pmt.get(), 0x04, kAudio);
    sectab::Sections pmt_sections(sectab_GenPMTSections(pmt.get()));
    Bytes ts;
    // Counters of the video and audio PIDs alone; the packetizer keeps those of the PIDs that
    // carry sections.
    uint8_t cc[2] = {0, 0};
    for (int ms = 0; ms < duration_ms; ++ms) {
      const size_t before = ts.size();
      // The PAT takes multiples of its period, and the PMT the same pattern one millisecond later,
      // so with equal periods they do not meet.
      if (pat_ms != 0 && ms % pat_ms == 0)
        pk.put_chain(0, pat_sections.get(), ts);
      else if (pmt_ms != 0 && (ms - 1) % pmt_ms == 0)
        pk.put_chain(kPmtPid, pmt_sections.get(), ts);
      else if (const Send* send = due(ms))
        pk.put_chain(send->pid, send->make(ms).get(), ts);
      else if (pcr_ms != 0 && ms % pcr_ms == 2 % pcr_ms) {
        // PCRs fall at 2 ms and every pcr_ms after it, clear of the PAT and PMT: for 20 ms at 2,
        // 22, 42. The counter is passed without being advanced because the packet has no payload.
        const Bytes p = pcr_packet(ms, cc[0]);
        ts.insert(ts.end(), p.begin(), p.end());
      } else {
        // With audio, even milliseconds carry video and odd ones audio. Without it the video fills
        // all the free slots, and the PMT still names the audio PID.
        const bool video = !audio || ms % 2 == 0;
        es_packet(video ? kVideo : kAudio, cc[video ? 0 : 1]++, ts);
      }
      // This is what lets packet() find a millisecond by its index; a section of two packets would
      // shift everything after it.
      EXPECT_EQ(ts.size(), before + sectab::kPacketSize);
    }
    return ts;
  }

  // The first matching entry wins, so of two sections due in the same millisecond the later one in
  // sends is left out. Returns null when nothing is due; the pointer goes into sends.
  const Send* due(int ms) const {
    for (const Send& s : sends)
      if (ms >= s.offset_ms && (ms - s.offset_ms) % s.period_ms == 0) return &s;
    return nullptr;
  }

  // An adaptation field only (the continuity_counter stays) with the PCR of the millisecond.
  Bytes pcr_packet(int ms, uint8_t cc) const {
    Bytes p(sectab::kPacketSize, 0xFF);
    // 27000 ticks of the 27 MHz clock make a millisecond. The 90 kHz base is the quotient by 300
    // and the extension the remainder: at 2 ms, 54000 ticks give base 180 and extension 0.
    const int64_t pcr = int64_t{ms} * 27000 + pcr_offset(ms);
    const int64_t base = pcr / 300, ext = pcr % 300;
    p[0] = 0x47;
    p[1] = kVideo >> 8;
    p[2] = kVideo & 0xFF;
    // 0x20 means an adaptation field without payload, which must repeat the last counter sent. cc
    // is the next one to use, so adding 15 modulo 16 steps back by one: 0 becomes 15.
    p[3] = static_cast<uint8_t>(0x20 | ((cc + 15) & 0x0F));
    // The field covers the rest of the packet, 188 - 5 = 183 bytes; what the flags and PCR leave
    // is 0xFF stuffing.
    p[4] = 183;
    // 0x10 announces the PCR, and 0x80 is the discontinuity_indicator.
    p[5] = static_cast<uint8_t>(0x10 | (pcr_discontinuity(ms) ? 0x80 : 0));
    // The cast drops what lies above the 33 bits of the base, so a value that runs past them wraps
    // as it does in a real stream.
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    // The lowest bit of the base, six reserved bits set to 1, and the top bit of the 9-bit
    // extension.
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext);
    return p;
  }

  static void es_packet(uint16_t pid, uint8_t cc, Bytes& ts) {
    const size_t at = ts.size();
    // The fill byte differs from the sync byte 0x47, so the payload cannot pass for the start of a
    // packet.
    ts.resize(at + sectab::kPacketSize, 0xAA);
    ts[at] = 0x47;
    ts[at + 1] = static_cast<uint8_t>(pid >> 8);
    ts[at + 2] = static_cast<uint8_t>(pid);
    // Payload only and not scrambled. The counter is masked here, so the caller may let its 8-bit
    // value run over.
    ts[at + 3] = static_cast<uint8_t>(0x10 | (cc & 0x0F));
  }
};

// The index is the millisecond as long as no packet was inserted before it; repeat_packet moves
// the later ones.
uint8_t* packet(Bytes& ts, size_t ms) {
  return ts.data() + ms * sectab::kPacketSize;
}

struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Runs before the stream is built and sets its parameters; change, below, edits the finished
  // bytes.
  std::function<void(Stream&)> shape;
  std::function<void(Bytes&)> change;
  // Compared as a whole, so an extra event, a missing one or another order fails the case.
  std::vector<std::pair<std::string, uint16_t>> events; // indicator and PID, in order
  bool by_pcr = false;                                  // the time base from the PCRs rather than from the bit rate
};

const auto kNoShape = [](Stream&) {};
// The service information of a DVB multiplex, each table every second.
void dvb(Stream& s, int duration_ms) {
  s.duration_ms = duration_ms;
  // Cases replace or erase entries by position: 0 is the NIT, 1 the SDT, 2 and 3 the EIT sections,
  // 4 the TDT. A change of this order has to be followed there.
  s.sends = {nit_actual(), sdt_actual(1000), eit_actual(0), eit_actual(1), tdt()};
}
const auto kNoChange = [](Bytes&) {};
// PCRs every 20 ms whose values jump 150 ms ahead at 1 s.
const auto kPcrJump = [](Stream& s) {
  s.pcr_ms = 20;
  s.audio = false;
  // The PCRs on both sides of the jump are those at 982 and 1002 ms, so their values differ by 20
  // + 150 = 170 ms.
  s.pcr_offset = [](int ms) { return ms >= 1000 ? int64_t{27000 * 150} : 0; };
};

// Repeats packet `at` `times` times right after it.
void repeat_packet(Bytes& ts, size_t at, size_t times) {
  // A copy is needed because the insertions below move the bytes and may reallocate the vector.
  const Bytes p(packet(ts, at), packet(ts, at) + sectab::kPacketSize);
  for (size_t i = 0; i < times; ++i)
    ts.insert(ts.begin() + static_cast<ptrdiff_t>((at + 1) * sectab::kPacketSize), p.begin(), p.end());
}

// Puts a copy of packet `from` in place of packet `to`.
void copy_packet(Bytes& ts, size_t from, size_t to) {
  std::copy_n(packet(ts, from), sectab::kPacketSize, packet(ts, to));
}

const std::vector<Case>& cases() {
  // Built once, on first use, and then shared by the instantiation, the names and the test body,
  // which all refer to a case by its index.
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
         // The PMT still lists the audio PID, first at 1 ms, but no packet comes on it. A stream
         // of 5.2 s outlasts the default period of 5 s.
         s.audio = false;
         s.duration_ms = 5200;
       },
       kNoChange,
       {{"PID_error", kAudio}}},
      {"PidWithinItsPeriod",
       [](Stream& s) {
         // The last packet is at 4.999 s, so the period that began with the first PMT has not run
         // out.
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
         // Packet 502 is video. Its counter jumps by 7 under a one-byte adaptation field that sets
         // the discontinuity_indicator, and the later video packets are shifted by the same 7, so
         // the only break is the announced one.
         uint8_t* p = packet(ts, 502);
         p[3] = static_cast<uint8_t>(0x30 | ((p[3] + 7) & 0x0F));
         p[4] = 1;
         p[5] = 0x80;
         // Video sits on even milliseconds, but so does the PAT on the hundreds; the PID test
         // keeps the PAT's counters as they are.
         for (size_t ms = 504; ms < 2000; ms += 2)
           if (packet(ts, ms)[1] == (kVideo >> 8) && packet(ts, ms)[2] == (kVideo & 0xFF))
             packet(ts, ms)[3] = static_cast<uint8_t>(0x10 | ((packet(ts, ms)[3] + 7) & 0x0F));
       },
       {}},
      {"AdaptationFieldPastThePacket",
       kNoShape,
       [](Bytes& ts) {
         // The stated length of 250 is more than the 183 bytes left. This is the last packet of
         // the stream, so a reader that believed it would run past the end of the buffer.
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
         // Two bad sync bytes in a row make a sync loss. One video and one audio packet are lost
         // with them, hence the two continuity errors that follow.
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
         // The PMT packet replaces a video packet and gets PID 1 with its
         // payload_unit_start_indicator set. PID 1 then carries a table other than the CAT, and
         // the video counter has a gap.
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
         // PCRs fall at 2, 43, 84, 125 and 166 ms: four gaps of 41 ms, each over the limit of 40,
         // before the stream ends at 200.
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
         // The PCR at 502 ms has base 180 after the wrap, while the one at 482 ms is just below
         // 2^33. Their distance is still 20 ms when taken modulo the range.
         s.pcr_ms = 20;
         s.audio = false;
         // The 33-bit base wraps at 0.5 s.
         s.pcr_offset = [](int) { return (int64_t{1} << 33) * 300 - 27000 * 500; };
       },
       kNoChange,
       {},
       true},
      {"SiAtTheirIntervals", [](Stream& s) { dvb(s, 12000); }, kNoChange, {}},
      {"SdtActualAtItsLimit",
       [](Stream& s) {
         dvb(s, 5000);
         s.sends[1] = sdt_actual(2000);
       },
       kNoChange,
       {}},
      {"SdtActualPastItsLimit",
       [](Stream& s) {
         // SDTs at 5, 2006 and 4007 ms leave two gaps of 2.001 s, and each breaks both indicators.
         dvb(s, 5000);
         s.sends[1] = sdt_actual(2001);
       },
       kNoChange,
       {{"SDT_actual_error", 0x11},
        {"SI_repetition_error", 0x11},
        {"SDT_actual_error", 0x11},
        {"SI_repetition_error", 0x11}}},
      {"SdtOtherAtItsLimit",
       [](Stream& s) {
         // The second section is due at 10013 ms, just before the end at 10100, so the stream
         // holds one whole interval of exactly 10 s.
         dvb(s, 10100);
         s.sends.push_back({0x11, 10000, 13, [](int) { return make_section(0x46, 2, 0, 0, sdt_payload()); }});
       },
       kNoChange,
       {}},
      {"SdtOtherPastItsLimit",
       [](Stream& s) {
         dvb(s, 10100);
         s.sends.push_back({0x11, 10001, 13, [](int) { return make_section(0x46, 2, 0, 0, sdt_payload()); }});
       },
       kNoChange,
       {{"SI_repetition_error", 0x11}, {"SDT_other_error", 0x11}}},
      {"SdtAgainAfter25ms",
       [](Stream& s) {
         // SDTs at 5 and 30 ms are exactly 25 ms apart, which is still allowed.
         dvb(s, 2000);
         s.sends.push_back(sdt_actual(1000, 30));
       },
       kNoChange,
       {}},
      {"SdtTwiceWithin25ms",
       [](Stream& s) {
         // Here the distance is 10 ms, at 5 and 15 and again at 1005 and 1015, so both events come
         // twice.
         dvb(s, 2000);
         s.sends.push_back(sdt_actual(1000, 15));
       },
       kNoChange,
       {{"SI_repetition_error", 0x11},
        {"SDT_actual_error", 0x11},
        {"SI_repetition_error", 0x11},
        {"SDT_actual_error", 0x11}}},
      {"OtherTableOnSdtPid",
       [](Stream& s) {
         dvb(s, 2000);
         // An EIT section on the SDT's PID. Its period is longer than the stream, so it comes
         // once, at 1550 ms.
         s.sends.push_back({0x11, 10000, 1550, [](int) { return make_section(0x4E, 1, 0, 1, eit_payload()); }});
       },
       kNoChange,
       {{"SDT_actual_error", 0x11}}},
      {"SdtCrcFails",
       [](Stream& s) { dvb(s, 2000); },
       [](Bytes& ts) { packet(ts, 1005)[12] ^= 0x01; },
       {{"CRC_error", 0x11}}},
      {"EitSectionOneMissing",
       [](Stream& s) {
         dvb(s, 3000);
         // Removes EIT section 1; section 0 still comes every second.
         s.sends.erase(s.sends.begin() + 3);
       },
       kNoChange,
       {{"EIT_actual_error", 0x12}, {"EIT_PF_error", 0x12}}},
      {"EitActualAtItsLimit",
       [](Stream& s) {
         dvb(s, 3000);
         s.sends[2] = eit_actual(0, 2000);
         s.sends[3] = eit_actual(1, 2000);
       },
       kNoChange,
       {}},
      {"EitActualPastItsLimit",
       [](Stream& s) {
         // Both sections must be changed together: leaving one at its usual second would test that
         // single section's interval alone.
         dvb(s, 3000);
         s.sends[2] = eit_actual(0, 2001);
         s.sends[3] = eit_actual(1, 2001);
       },
       kNoChange,
       {{"EIT_actual_error", 0x12},
        {"SI_repetition_error", 0x12},
        {"EIT_actual_error", 0x12},
        {"SI_repetition_error", 0x12}}},
      {"NitActualAtItsLimit",
       [](Stream& s) {
         dvb(s, 10100);
         s.sends[0] = nit_actual(10000);
       },
       kNoChange,
       {}},
      {"NitActualMissing",
       [](Stream& s) {
         dvb(s, 10100);
         s.sends.erase(s.sends.begin());
       },
       kNoChange,
       {{"NIT_actual_error", 0x10}}},
      {"TdtAtItsLimit",
       [](Stream& s) {
         // TDTs at 11 and 30011 ms, exactly 30 s apart; the extra 100 ms make room for the second.
         dvb(s, 30100);
         s.sends[4] = tdt(30000);
       },
       kNoChange,
       {}},
      {"TdtPastItsLimit",
       [](Stream& s) {
         dvb(s, 30100);
         s.sends[4] = tdt(30001);
       },
       kNoChange,
       {{"TDT_error", 0x14}, {"SI_repetition_error", 0x14}}},
      {"UnreferencedPid",
       [](Stream& s) {
         // Sent at 550 and 1550 ms, yet one event is expected: the PID is reported once and not
         // for each packet.
         s.sends.push_back({kEcm, 1000, 550, [](int) { return make_section(0x80, 0, 0, 0, {1, 2, 3}, false); }});
       },
       kNoChange,
       {{"Unreferenced_PID", kEcm}}},
      {"EcmPidIsReferenced",
       [](Stream& s) {
         s.ecm = true;
         s.sends.push_back({kEcm, 1000, 550, [](int) { return make_section(0x80, 0, 0, 0, {1, 2, 3}, false); }});
       },
       kNoChange,
       {}},
      {"PcrJump", kPcrJump, kNoChange, {{"PCR_discontinuity_indicator_error", kVideo}}, true},
      {"PcrJumpAnnounced",
       [](Stream& s) {
         // The jump is set up first and then announced on the packet at 1002 ms, the first PCR
         // that carries it. The flag on any other PCR would leave the jump unannounced.
         kPcrJump(s);
         s.pcr_discontinuity = [](int ms) { return ms == 1002; };
       },
       kNoChange,
       {},
       true},
  };
  return all;
}

// The parameter is an index into cases() and not a Case, so the test body and the name generator
// look up the same entry.
class MonitorIndicators : public testing::TestWithParam<size_t> {};

TEST_P(MonitorIndicators, ReportsWhatTheStreamBreaks) {
  const Case& c = cases()[GetParam()];
  Stream stream;
  c.shape(stream);
  Bytes ts = stream.build();
  c.change(ts);
  std::vector<sectab::MonitorEvent> events;
  sectab::MonitorOptions options;
  // Without a bit rate the monitor has to take its time from the PCRs, which the cases marked
  // by_pcr provide.
  if (!c.by_pcr) options.bitrate = kBitrate;
  sectab::Monitor monitor([&](const sectab::MonitorEvent& e) { events.push_back(e); }, options);
  // Damaged and repeated packets count as well, so the whole buffer must be consumed whatever the
  // case did to it.
  EXPECT_EQ(monitor.push(ts), ts.size() / sectab::kPacketSize);
  std::vector<std::pair<std::string, uint16_t>> seen;
  for (const auto& e : events) {
    seen.emplace_back(sectab::indicator_name(e.indicator), e.pid);
    EXPECT_EQ(e.priority, sectab::indicator_priority(e.indicator));
    EXPECT_FALSE(e.text.empty());
  }
  // The function is called only when the comparison fails, and lists each event with its time and
  // packet.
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
  // Without a PMT as well, the missing PAT is the only fault. It is reported once although it
  // stays away to the end of the 2 s.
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

// Without PCRs and without a bit rate, the stream has no time until its TDTs are 10 s apart; from
// there the packets are timed at the rate those TDTs give, and a PAT missing later is timed by it.
TEST(Monitor, TimesAStreamWithoutPcrByItsTdt) {
  Stream stream;
  dvb(stream, 16000);
  // Set after dvb(), which fills the tables and the duration but leaves the PAT alone.
  stream.pat_ms = 0;
  const Bytes ts = stream.build();
  std::vector<sectab::MonitorEvent> events;
  sectab::Monitor monitor([&](const sectab::MonitorEvent& e) { events.push_back(e); });
  // Ends just before the TDT at 10011 ms. The last one pushed is at 9011 ms, 9 s after the first,
  // which is not enough to give a rate.
  monitor.push(std::span(ts).first(10011 * sectab::kPacketSize));
  EXPECT_EQ(monitor.time_base(), sectab::TimeBase::none);
  EXPECT_EQ(monitor.time(), 0.0);
  EXPECT_TRUE(events.empty());
  monitor.push(std::span(ts).subspan(10011 * sectab::kPacketSize));
  EXPECT_EQ(monitor.time_base(), sectab::TimeBase::estimated);
  // The TDTs of seconds 0 and 10 are 10000 packets apart: 10000 * 188 * 8 bits in 10 s is the rate
  // of the other tests.
  EXPECT_NEAR(monitor.bitrate(), kBitrate, kBitrate * 1e-6);
  // Time starts at 0 with packet 10011, where the rate becomes known. The last packet is 15999, so
  // 5988 packets later.
  EXPECT_NEAR(monitor.time(), 5.988, 1e-6);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].indicator, sectab::Indicator::pat_error_2);
  EXPECT_EQ(events[0].packet, 10011u + 501u);
}

// A stream of PSI alone is held to the DVB tables only when the options say it must carry them.
TEST(Monitor, RequiresTheServiceInformationWhenAsked) {
  Stream stream;
  // Just over the 10 s allowed to the NIT and well under the 30 s allowed to the TDT, which is why
  // no TDT_error is in the list.
  stream.duration_ms = 10100;
  stream.audio = false;
  const Bytes ts = stream.build();
  for (const bool expect_si : {false, true}) {
    std::vector<std::string> seen;
    sectab::MonitorOptions options;
    options.bitrate = kBitrate;
    // The audio PID is in the PMT without packets; a period longer than the stream keeps a
    // PID_error out of the result.
    options.pid_period = 20;
    options.expect_si = expect_si;
    sectab::Monitor monitor(
        [&](const sectab::MonitorEvent& e) { seen.emplace_back(sectab::indicator_name(e.indicator)); }, options);
    monitor.push(ts);
    // The EIT error comes twice, for sections 0 and 1. The NIT is last because its limit of 10 s
    // runs out after the 2 s of the others.
    const std::vector<std::string> required = {"SDT_actual_error", "EIT_actual_error", "EIT_actual_error",
                                               "NIT_actual_error"};
    EXPECT_EQ(seen, expect_si ? required : std::vector<std::string>());
  }
}

} // namespace
