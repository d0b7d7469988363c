// Benchmarks of the foundation: the CRC-32 check, packets into a PAT decoder, PAT generation; and
// main(), which adds the benchmarks over the test streams when they are there.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.hpp"
#include "bench_tables.hpp"
#include "internal/section_chain.hpp"

using namespace sectab_bench;

namespace {

constexpr uint16_t kPatPid = 0x0000;

// A long-form section of `size` bytes in all (12 to 1024), CRC_32 included, with varied payload bytes.
sectab_psi_section_t* make_section(size_t size) {
  using sectab::detail::SectionChain;
  SectionChain chain({0x80, true, false, 0x1234, 3, 1});
  if (!chain.open()) return nullptr;
  for (size_t i = SectionChain::kLongHeaderSize; i + SectionChain::kCrcSize < size; ++i) chain.payload().u8(i * 31 + 7);
  return chain.release();
}

// Throughput of the CRC-32 check over whole sections, in section bytes per second.
void BM_Crc32Check(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  sectab_psi_section_t* s = make_section(size);
  const Chain owner(s);
  if (s == nullptr || sectab_ValidPSISection(s) != 1) return state.SkipWithError("the built section fails its CRC");
  for (auto _ : state) benchmark::DoNotOptimize(sectab_ValidPSISection(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Check)->Arg(12)->Arg(188)->Arg(1024);

sectab_psi_section_t* gen_pat(int programs, uint8_t version) {
  sectab_pat_t pat = make_pat(programs, version);
  sectab_psi_section_t* chain = sectab_GenPATSections(&pat, 0);
  sectab_EmptyPAT(&pat);
  return chain;
}

// Packets per second into a PAT decoder. range(0) programs: 1 and 40 fit one packet, 253 fill one
// 1024-byte section over 6 packets, 1000 need 4 sections. range(1) 0 repeats one version (the
// decoder delivers it once and then only checks the repetitions), 1 alternates two versions so that
// every table sent is collected, decoded and delivered.
void BM_PushPAT(benchmark::State& state) {
  const auto programs = static_cast<int>(state.range(0));
  const bool new_versions = state.range(1) != 0;
  const Chain v0(gen_pat(programs, 0));
  const Chain v1(gen_pat(programs, 1));
  if (!v0 || !v1) return state.SkipWithError("PAT generation failed");
  const PacketLoop loop = new_versions ? packet_loop({v0.get(), v1.get()}, kPatPid) : packet_loop({v0.get()}, kPatPid);
  Counts delivered;
  sectab_handle h = sectab_AttachPAT(release_pat, &delivered);
  if (h == nullptr) return state.SkipWithError("out of memory");
  for (auto _ : state) push_all(h, loop.packets);
  sectab_DetachPAT(h);

  const size_t sent = static_cast<size_t>(state.iterations()) * loop.rounds * (new_versions ? 2 : 1);
  if (delivered.pat != (new_versions ? sent : 1)) return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, loop.packets.count());
  if (new_versions)
    state.counters["tables"] = benchmark::Counter(static_cast<double>(delivered.pat), benchmark::Counter::kIsRate);
  state.counters["pkt/table"] =
      static_cast<double>(loop.packets.count()) / static_cast<double>(loop.rounds * (new_versions ? 2 : 1));
}
BENCHMARK(BM_PushPAT)->ArgNames({"programs", "new_versions"})->ArgsProduct({{1, 40, 253, 1000}, {0, 1}});

// Programs per second written into complete sections.
void BM_GenPAT(benchmark::State& state) {
  const auto programs = static_cast<int>(state.range(0));
  sectab_pat_t pat = make_pat(programs, 0);
  for (auto _ : state) {
    sectab_psi_section_t* chain = sectab_GenPATSections(&pat, 0);
    benchmark::DoNotOptimize(chain);
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyPAT(&pat);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * programs);
}
BENCHMARK(BM_GenPAT)->Arg(1)->Arg(253)->Arg(1000);

// The PID 0 packets of every test stream, each stream into a decoder of its own.
void stream_pat(benchmark::State& state, const std::vector<StreamPackets>& streams) {
  size_t packets = 0;
  for (const StreamPackets& s : streams) packets += s.packets.count();
  Counts delivered;
  const QuietStderr quiet;
  for (auto _ : state) {
    for (const StreamPackets& s : streams) {
      sectab_handle h = sectab_AttachPAT(release_pat, &delivered);
      push_all(h, s.packets);
      sectab_DetachPAT(h);
    }
  }
  if (delivered.pat == 0) return state.SkipWithError("no PAT in the streams");
  count_packets(state, packets);
}
const StreamBenchmark stream_pat_benchmark("BM_StreamPAT", kPatPid, stream_pat);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (register_stream_benchmarks() == 0)
    std::fprintf(stderr, "sectab_bench: no test streams in %s: stream benchmarks skipped\n", streams_dir().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
