// The two decoding paths, each over the real test streams, in a form a profiler can take apart:
// - sections to tables: every PSI/SI section of the streams made into a section record from its
//   bytes, checked with sectab_ValidPSISection, then decoded with its table's Init, Decode and Empty
//   (descriptors left raw), and released;
// - packets to tables: BM_DecodeStreams_C (bench_interface.cpp) pushes the same streams' packets
//   into PAT, CAT and PMT decoders and demultiplexers with every DVB decoder attached.
// Each section goes through decode_section_path(), which is never inlined, so that an instruction
// profile can be limited to it (callgrind --toggle-collect='*decode_section_path*').
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ts_packets.hpp"

namespace sectab_bench {

// One complete section as the reassembler delivered it: its bytes from table_id to the end, and its
// record with the header fields decoded (pointers into a buffer that is gone; only the offsets of
// the payload bounds are kept).
struct CapturedSection {
  std::vector<uint8_t> bytes;
  sectab_psi_section_t header;
  size_t payload_start;
  size_t payload_end;
};

// Builds the record as the reassembler does, checks it, decodes it into its table and releases
// both. Returns whether a table was decoded.
__attribute__((noinline)) bool decode_section_path(const CapturedSection& c);

} // namespace sectab_bench

using namespace sectab_bench;

namespace {

constexpr int32_t kCaptureBufferSize = 4096;
constexpr std::array<uint16_t, 7> kFixedPsiPids = {0x0000, 0x0001, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014};
constexpr uint8_t kSpliceStreamType = 0x86;

// A bare decoder record per PID whose section callback keeps a copy of every section's bytes.
struct PidCapture {
  sectab_decoder_t decoder{};
  std::vector<CapturedSection> sections;
};

void keep_section(sectab_decoder_t* d, sectab_psi_section_t* s) {
  auto* capture = static_cast<PidCapture*>(d->p_private_decoder);
  const size_t size = 3U + s->i_length;
  capture->sections.push_back({std::vector<uint8_t>(s->p_data, s->p_data + size), *s,
                               static_cast<size_t>(s->p_payload_start - s->p_data),
                               static_cast<size_t>(s->p_payload_end - s->p_data)});
  sectab_DeletePSISections(s);
}

// Every section of every PID of one stream, by PID.
std::map<uint16_t, PidCapture> capture_stream(const std::filesystem::path& path) {
  std::map<uint16_t, PidCapture> by_pid;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return by_pid;
  sectab_tool::read_packets(in, [&by_pid](const uint8_t* p) {
    const uint16_t pid = sectab::packet_pid(p);
    auto [it, fresh] = by_pid.try_emplace(pid);
    PidCapture& c = it->second;
    if (fresh) {
      c.decoder.pf_callback = keep_section;
      c.decoder.i_section_max_size = kCaptureBufferSize;
      c.decoder.i_continuity_counter = 31;
      c.decoder.b_discontinuity = 1;
      c.decoder.p_current_section = nullptr;
    }
    c.decoder.p_private_decoder = &c; // map nodes do not move
    sectab_PushPacket(&c.decoder, p);
  });
  std::fclose(in);
  for (auto& [pid, c] : by_pid) sectab_DeletePSISections(c.decoder.p_current_section);
  return by_pid;
}

// A section record made from the bytes of `c`, with the header fields the reassembler decoded.
sectab_psi_section_t* section_record(const CapturedSection& c) {
  sectab_psi_section_t* s = sectab_NewPSISection(kCaptureBufferSize);
  if (s == nullptr) return nullptr;
  uint8_t* data = s->p_data;
  std::memcpy(data, c.bytes.data(), c.bytes.size());
  *s = c.header;
  s->p_data = data;
  s->p_payload_start = data + c.payload_start;
  s->p_payload_end = data + c.payload_end;
  s->p_next = nullptr;
  return s;
}

// Runs `use(record)` on every section of `sections` of the long form with `table_id` whose CRC_32
// holds.
template <class Use> void for_each_valid(const std::vector<CapturedSection>& sections, uint8_t table_id, Use use) {
  for (const CapturedSection& c : sections) {
    sectab_psi_section_t* s = section_record(c);
    if (s != nullptr && s->i_table_id == table_id && s->b_syntax_indicator && sectab_ValidPSISection(s)) use(*s);
    sectab_DeletePSISections(s);
  }
}

// The program map PIDs named by the PAT sections, and the splice information PIDs named by the PMT
// sections.
std::set<uint16_t> pmt_pids(const std::vector<CapturedSection>& pat_sections) {
  std::set<uint16_t> pids;
  for_each_valid(pat_sections, 0x00, [&pids](sectab_psi_section_t& s) {
    sectab_pat_t pat;
    sectab_InitPAT(&pat, 0, 0, 1);
    sectab_DecodePATSections(&pat, &s);
    for (const sectab_pat_program_t* p = pat.p_first_program; p != nullptr; p = p->p_next)
      if (p->i_number != 0) pids.insert(p->i_pid);
    sectab_EmptyPAT(&pat);
  });
  return pids;
}

std::set<uint16_t> splice_pids(const std::vector<CapturedSection>& pmt_sections) {
  std::set<uint16_t> pids;
  for_each_valid(pmt_sections, 0x02, [&pids](sectab_psi_section_t& s) {
    sectab_pmt_t pmt;
    sectab_InitPMT(&pmt, s.i_extension, 0, 1, 0x1FFF);
    sectab_DecodePMTSections(&pmt, &s);
    for (const sectab_pmt_es_t* es = pmt.p_first_es; es != nullptr; es = es->p_next)
      if (es->i_type == kSpliceStreamType) pids.insert(es->i_pid);
    sectab_EmptyPMT(&pmt);
  });
  return pids;
}

// The sections of the PSI/SI PIDs of every test stream, in stream order within each PID.
const std::vector<CapturedSection>& psi_sections() {
  static const std::vector<CapturedSection> all = [] {
    std::set<std::filesystem::path> files; // in name order
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(streams_dir(), ec))
      if (entry.path().extension() == ".ts") files.insert(entry.path());
    std::vector<CapturedSection> out;
    const QuietStderr quiet; // damaged streams write their lines while captured
    for (const auto& f : files) {
      std::map<uint16_t, PidCapture> by_pid = capture_stream(f);
      std::set<uint16_t> pids(kFixedPsiPids.begin(), kFixedPsiPids.end());
      std::set<uint16_t> pmts = pmt_pids(by_pid[0x0000].sections);
      pids.insert(pmts.begin(), pmts.end());
      for (uint16_t pmt : pmts) {
        std::set<uint16_t> splice = splice_pids(by_pid[pmt].sections);
        pids.insert(splice.begin(), splice.end());
      }
      for (uint16_t pid : pids)
        for (CapturedSection& c : by_pid[pid].sections) out.push_back(std::move(c));
    }
    return out;
  }();
  return all;
}

template <class Table, class Init, class Decode, class Empty>
void decode_table(sectab_psi_section_t* s, Init init, Decode decode, Empty empty) {
  Table t;
  init(t, *s);
  decode(&t, s);
  benchmark::DoNotOptimize(t);
  empty(&t);
}

void BM_DecodeSectionPath(benchmark::State& state) {
  const QuietStderr quiet; // damaged sections write their lines on every pass
  const std::vector<CapturedSection>& sections = psi_sections();
  if (sections.empty()) return state.SkipWithError("no test streams");
  size_t decoded = 0;
  for (const CapturedSection& c : sections) decoded += decode_section_path(c) ? 1 : 0;
  if (decoded == 0) return state.SkipWithError("no section decoded");
  size_t bytes = 0;
  for (const CapturedSection& c : sections) bytes += c.bytes.size();
  for (auto _ : state)
    for (const CapturedSection& c : sections) benchmark::DoNotOptimize(decode_section_path(c));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sections.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["sections/iter"] = static_cast<double>(sections.size());
  state.counters["tables/iter"] = static_cast<double>(decoded);
}
BENCHMARK(BM_DecodeSectionPath)->Unit(benchmark::kMicrosecond);

} // namespace

namespace sectab_bench {

bool decode_section_path(const CapturedSection& c) {
  sectab_psi_section_t* s = section_record(c);
  if (s == nullptr) return false;
  if (!sectab_ValidPSISection(s)) {
    sectab_DeletePSISections(s);
    return false;
  }
  const uint8_t id = s->i_table_id;
  const bool long_form = s->b_syntax_indicator != 0;
  bool decoded = true;
  if (id == 0x00 && long_form) {
    decode_table<sectab_pat_t>(
        s, [](sectab_pat_t& t, const sectab_psi_section_t& h) { sectab_InitPAT(&t, h.i_extension, h.i_version, 1); },
        sectab_DecodePATSections, sectab_EmptyPAT);
  } else if (id == 0x01 && long_form) {
    decode_table<sectab_cat_t>(
        s, [](sectab_cat_t& t, const sectab_psi_section_t& h) { sectab_InitCAT(&t, h.i_version, 1); },
        sectab_DecodeCATSections, sectab_EmptyCAT);
  } else if (id == 0x02 && long_form) {
    decode_table<sectab_pmt_t>(
        s,
        [](sectab_pmt_t& t, const sectab_psi_section_t& h) {
          sectab_InitPMT(&t, h.i_extension, h.i_version, 1, 0x1FFF);
        },
        sectab_DecodePMTSections, sectab_EmptyPMT);
  } else if ((id == 0x40 || id == 0x41) && long_form) {
    decode_table<sectab_nit_t>(
        s, [](sectab_nit_t& t, const sectab_psi_section_t& h) { sectab_InitNIT(&t, h.i_extension, h.i_version, 1); },
        sectab_DecodeNITSections, sectab_EmptyNIT);
  } else if ((id == 0x42 || id == 0x46) && long_form) {
    decode_table<sectab_sdt_t>(
        s, [](sectab_sdt_t& t, const sectab_psi_section_t& h) { sectab_InitSDT(&t, h.i_extension, h.i_version, 1, 0); },
        sectab_DecodeSDTSections, sectab_EmptySDT);
  } else if (id == 0x4A && long_form) {
    decode_table<sectab_bat_t>(
        s, [](sectab_bat_t& t, const sectab_psi_section_t& h) { sectab_InitBAT(&t, h.i_extension, h.i_version, 1); },
        sectab_DecodeBATSections, sectab_EmptyBAT);
  } else if (id >= 0x4E && id <= 0x6F && long_form) {
    decode_table<sectab_eit_t>(
        s,
        [](sectab_eit_t& t, const sectab_psi_section_t& h) {
          sectab_InitEIT(&t, h.i_extension, h.i_version, 1, 0, 0, 0, 0);
        },
        sectab_DecodeEITSections, sectab_EmptyEIT);
  } else if ((id == 0x70 || id == 0x73) && !long_form) {
    decode_table<sectab_tot_t>(
        s, [](sectab_tot_t& t, const sectab_psi_section_t&) { sectab_InitTOT(&t, 0); }, sectab_DecodeTOTSections,
        sectab_EmptyTOT);
  } else if (id == 0xFC && !long_form) {
    decode_table<sectab_sis_t>(
        s, [](sectab_sis_t& t, const sectab_psi_section_t&) { sectab_InitSIS(&t, 0); }, sectab_DecodeSISSections,
        sectab_EmptySIS);
  } else {
    decoded = false;
  }
  sectab_DeletePSISections(s);
  return decoded;
}

} // namespace sectab_bench
