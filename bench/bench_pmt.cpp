// Benchmarks of the program map table: packets into a PMT decoder and PMT generation.
#include <cstdint>
#include <cstdlib>

#include "bench_support.hpp"
#include "bench_tables.hpp"

using namespace sectab_bench;

namespace {

constexpr uint16_t kPmtPid = 0x0100;

sectab_psi_section_t* gen_pmt(int streams, uint8_t version) {
  sectab_pmt_t pmt = make_pmt(streams, version);
  sectab_psi_section_t* chain = sectab_GenPMTSections(&pmt);
  sectab_EmptyPMT(&pmt);
  return chain;
}

// Packets per second into a PMT decoder, and tables per second when every table is new. range(0)
// streams: 4 fit one packet, 50 take 6 packets, 100 two sections over 12 packets. range(1) 0 repeats
// one version (delivered once, then only recognised as a repetition), 1 alternates two versions so
// that every table sent is collected, decoded and delivered.
void BM_PushPMT(benchmark::State& state) {
  const auto streams = static_cast<int>(state.range(0));
  const bool new_versions = state.range(1) != 0;
  const Chain v0(gen_pmt(streams, 0));
  const Chain v1(gen_pmt(streams, 1));
  if (!v0 || !v1) return state.SkipWithError("PMT generation failed");
  const PacketLoop loop = new_versions ? packet_loop({v0.get(), v1.get()}, kPmtPid) : packet_loop({v0.get()}, kPmtPid);
  Counts delivered;
  sectab_handle h = sectab_AttachPMT(kPmtProgram, release_pmt, &delivered);
  if (h == nullptr) return state.SkipWithError("out of memory");
  for (auto _ : state) push_all(h, loop.packets);
  sectab_DetachPMT(h);

  const size_t tables_per_iteration = loop.rounds * (new_versions ? 2 : 1);
  const size_t sent = static_cast<size_t>(state.iterations()) * tables_per_iteration;
  if (delivered.pmt != (new_versions ? sent : 1)) return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, loop.packets.count());
  if (new_versions)
    state.counters["tables"] = benchmark::Counter(static_cast<double>(delivered.pmt), benchmark::Counter::kIsRate);
  state.counters["pkt/table"] = static_cast<double>(loop.packets.count()) / static_cast<double>(tables_per_iteration);
}
BENCHMARK(BM_PushPMT)->ArgNames({"streams", "new_versions"})->ArgsProduct({{4, 50, 100}, {0, 1}});

// Tables per second written into complete sections.
void BM_GenPMT(benchmark::State& state) {
  const auto streams = static_cast<int>(state.range(0));
  sectab_pmt_t pmt = make_pmt(streams, 0);
  size_t sections = 0;
  for (auto _ : state) {
    sectab_psi_section_t* chain = sectab_GenPMTSections(&pmt);
    benchmark::DoNotOptimize(chain);
    if (sections == 0)
      for (const sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) ++sections;
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyPMT(&pmt);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_GenPMT)->ArgName("streams")->Arg(4)->Arg(50)->Arg(100);

} // namespace
