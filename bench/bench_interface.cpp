// The cost of the C++ interface against the bare C calls on the decoding path. The PSI/SI packets of
// every test stream (PID 0, PID 1, the PMT PIDs that its PATs name and the SI PIDs 0x0010, 0x0011,
// 0x0012 and 0x0014) go to a PAT, a CAT and the PMT decoders and to a demultiplexer per SI PID that
// attaches SDT, EIT, NIT, BAT, TDT and TOT decoders as their pairs appear; every table is counted
// and released. Once through the C calls with trampolines, once through sectab.hpp with lambdas and
// owners. Each iteration attaches, pushes and detaches everything, for every stream; both variants
// route the packets through the same table of handles, so that they differ in the interface alone.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "bench_tables.hpp"
#include "sectab.hpp"
#include "ts_packets.hpp"

using namespace sectab_bench;

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kCatPid = 0x0001;
constexpr std::array<uint16_t, 4> kSiPids = {0x0010, 0x0011, 0x0012, 0x0014};

// The decoders of a stream by slot: the PAT, the CAT, the PMTs, then the demultiplexers of kSiPids.
constexpr size_t kPatSlot = 0;
constexpr size_t kCatSlot = 1;
constexpr size_t kFirstPmtSlot = 2;

struct Route {
  size_t packet; // index in the stream's packets
  size_t slot;
};

struct Stream {
  std::string name;
  Packets packets;                                 // the PSI/SI packets, in stream order
  std::vector<std::pair<uint16_t, uint16_t>> pmts; // (PID, program_number)
  std::vector<Route> routes;                       // every packet to each decoder of its PID
  size_t slots() const { return kFirstPmtSlot + pmts.size() + kSiPids.size(); }
  size_t demux_slot(size_t k) const { return kFirstPmtSlot + pmts.size() + k; }
};

Stream load(const std::filesystem::path& path) {
  Stream s{path.stem().string(), {}, {}, {}};
  const std::vector<uint8_t> ts = read_stream(path.string());
  s.pmts = stream_programs(ts);
  for (size_t off = 0; off + kPacketSize <= ts.size(); off += kPacketSize) {
    const uint8_t* p = ts.data() + off;
    const uint16_t pid = sectab::packet_pid(p);
    std::vector<size_t> slots;
    if (pid == kPatPid) slots.push_back(kPatSlot);
    if (pid == kCatPid) slots.push_back(kCatSlot);
    for (size_t i = 0; i < s.pmts.size(); ++i)
      if (s.pmts[i].first == pid) slots.push_back(kFirstPmtSlot + i);
    for (size_t k = 0; k < kSiPids.size(); ++k)
      if (kSiPids[k] == pid) slots.push_back(s.demux_slot(k));
    if (slots.empty()) continue;
    const size_t index = s.packets.count();
    s.packets.bytes.insert(s.packets.bytes.end(), p, p + kPacketSize);
    for (size_t slot : slots) s.routes.push_back({index, slot});
  }
  return s;
}

const std::vector<Stream>& streams() {
  static const std::vector<Stream> all = [] {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(streams_dir(), ec))
      if (entry.path().extension() == ".ts") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Stream> out;
    for (const auto& f : files)
      if (Stream s = load(f); !s.routes.empty()) out.push_back(std::move(s));
    return out;
  }();
  return all;
}

void push_routes(const Stream& s, const std::vector<sectab_handle>& handles) {
  for (const Route& r : s.routes) sectab::push_packet(handles[r.slot], s.packets.packet(r.packet));
}

// Through the C calls: trampolines that count and release, a void* to the counts.
void decode_with_c(const Stream& s, Counts& counts, std::vector<sectab_handle>& handles) {
  handles.assign(s.slots(), nullptr);
  handles[kPatSlot] = sectab_AttachPAT(release_pat, &counts);
  handles[kCatSlot] = sectab_AttachCAT(release_cat, &counts);
  for (size_t i = 0; i < s.pmts.size(); ++i)
    handles[kFirstPmtSlot + i] = sectab_AttachPMT(s.pmts[i].second, release_pmt, &counts);
  for (size_t k = 0; k < kSiPids.size(); ++k) handles[s.demux_slot(k)] = sectab_AttachDemux(attach_dvb, &counts);
  push_routes(s, handles);
  sectab_DetachPAT(handles[kPatSlot]);
  sectab_DetachCAT(handles[kCatSlot]);
  for (size_t i = 0; i < s.pmts.size(); ++i) sectab_DetachPMT(handles[kFirstPmtSlot + i]);
  for (size_t k = 0; k < kSiPids.size(); ++k) sectab_DetachDemux(handles[s.demux_slot(k)]);
}

// Through sectab.hpp: lambdas that count, tables released by their owners, decoders detached by
// theirs.
void decode_with_cpp(const Stream& s, Counts& counts, std::vector<sectab_handle>& handles) {
  const auto on_pmt = [&counts](sectab::Pmt) { ++counts.pmt; };
  const auto on_subtable = [&counts](sectab::Subtables& st, uint8_t table_id, uint16_t extension) {
    if (table_id == 0x42 || table_id == 0x46)
      st.attach<sectab_sdt_t>(table_id, extension, [&counts](sectab::Sdt) { ++counts.sdt; });
    else if (table_id >= 0x4E && table_id <= 0x6F)
      st.attach<sectab_eit_t>(table_id, extension, [&counts](sectab::Eit) { ++counts.eit; });
    else if (table_id == 0x40 || table_id == 0x41)
      st.attach<sectab_nit_t>(table_id, extension, [&counts](sectab::Nit) { ++counts.nit; });
    else if (table_id == 0x4A)
      st.attach<sectab_bat_t>(table_id, extension, [&counts](sectab::Bat) { ++counts.bat; });
    else if (table_id == 0x70 || table_id == 0x73)
      st.attach<sectab_tot_t>(table_id, extension, [&counts](sectab::Tot) { ++counts.tot; });
  };
  handles.assign(s.slots(), nullptr);
  auto pat = sectab::attach_pat([&counts](sectab::Pat) { ++counts.pat; });
  auto cat = sectab::attach_cat([&counts](sectab::Cat) { ++counts.cat; });
  handles[kPatSlot] = pat.handle();
  handles[kCatSlot] = cat.handle();
  std::vector<sectab::PmtDecoder<std::decay_t<decltype(on_pmt)>>> pmts;
  pmts.reserve(s.pmts.size());
  for (size_t i = 0; i < s.pmts.size(); ++i) {
    pmts.push_back(sectab::attach_pmt(s.pmts[i].second, on_pmt));
    handles[kFirstPmtSlot + i] = pmts.back().handle();
  }
  std::array<sectab::Demux<std::decay_t<decltype(on_subtable)>>, kSiPids.size()> demuxes;
  for (size_t k = 0; k < kSiPids.size(); ++k) {
    demuxes[k] = sectab::attach_demux(on_subtable);
    handles[s.demux_slot(k)] = demuxes[k].handle();
  }
  push_routes(s, handles);
}

using DecodeFn = void (*)(const Stream&, Counts&, std::vector<sectab_handle>&);

Counts decode_all(DecodeFn decode) {
  Counts counts;
  std::vector<sectab_handle> handles;
  for (const Stream& s : streams()) decode(s, counts, handles);
  return counts;
}

void decode_streams(benchmark::State& state, DecodeFn decode) {
  // Damaged and cut streams make the library write diagnostic lines on every pass.
  const QuietStderr quiet;
  if (streams().empty()) return state.SkipWithError("no test streams");
  // The two variants do the same work: the same tables of every type, received and released.
  const Counts once = decode_all(decode);
  if (!(once == decode_all(decode_with_c)) || once.all() == 0)
    return state.SkipWithError("the C and C++ variants receive different tables");
  size_t packets = 0;
  for (const Stream& s : streams()) packets += s.routes.size();
  Counts counts;
  std::vector<sectab_handle> handles;
  for (auto _ : state)
    for (const Stream& s : streams()) decode(s, counts, handles);
  if (counts.all() != once.all() * static_cast<size_t>(state.iterations()))
    return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, packets);
  state.counters["tables"] = benchmark::Counter(static_cast<double>(counts.all()), benchmark::Counter::kIsRate);
  state.counters["tables/iter"] = static_cast<double>(once.all());
}

void BM_DecodeStreams_C(benchmark::State& state) {
  decode_streams(state, decode_with_c);
}
BENCHMARK(BM_DecodeStreams_C)->Unit(benchmark::kMicrosecond);

void BM_DecodeStreams_Cpp(benchmark::State& state) {
  decode_streams(state, decode_with_cpp);
}
BENCHMARK(BM_DecodeStreams_Cpp)->Unit(benchmark::kMicrosecond);

} // namespace
