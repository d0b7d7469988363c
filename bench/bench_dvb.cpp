// Benchmarks of the DVB tables on a demultiplexer: packets into SDT, EIT, NIT and BAT decoders, and
// their generation.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "bench_tables.hpp"

using namespace sectab_bench;

namespace {

constexpr uint16_t kSdtPid = 0x0011;
constexpr uint16_t kEitPid = 0x0012;
constexpr uint16_t kNitPid = 0x0010;
constexpr uint16_t kTimePid = 0x0014;

// Packets per second into a demultiplexer with an SDT decoder. range(0) services (38 fill a
// section, 120 take four); range(1) 0 repeats one version, 1 alternates two so that every table
// sent is collected, decoded and delivered.
void BM_PushSDT(benchmark::State& state) {
  const auto services = static_cast<int>(state.range(0));
  const bool new_versions = state.range(1) != 0;
  sectab_sdt_t v0 = make_sdt(services, 0);
  sectab_sdt_t v1 = make_sdt(services, 1);
  const Chain c0(sectab_GenSDTSections(&v0));
  const Chain c1(sectab_GenSDTSections(&v1));
  sectab_EmptySDT(&v0);
  sectab_EmptySDT(&v1);
  if (!c0 || !c1) return state.SkipWithError("SDT generation failed");
  const PacketLoop loop = new_versions ? packet_loop({c0.get(), c1.get()}, kSdtPid) : packet_loop({c0.get()}, kSdtPid);

  Counts counts;
  sectab_handle h = sectab_AttachDemux(attach_dvb, &counts);
  if (h == nullptr) return state.SkipWithError("out of memory");
  for (auto _ : state) push_all(h, loop.packets);
  sectab_DetachDemux(h);

  const size_t tables_per_iteration = loop.rounds * (new_versions ? 2 : 1);
  const size_t sent = static_cast<size_t>(state.iterations()) * tables_per_iteration;
  if (counts.sdt != (new_versions ? sent : 1)) return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, loop.packets.count());
  if (new_versions)
    state.counters["tables"] = benchmark::Counter(static_cast<double>(counts.sdt), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushSDT)->ArgNames({"services", "new_versions"})->ArgsProduct({{10, 38, 120}, {0, 1}});

// Tables per second written into complete sections.
void BM_GenSDT(benchmark::State& state) {
  const auto services = static_cast<int>(state.range(0));
  sectab_sdt_t sdt = make_sdt(services, 0);
  size_t sections = 0;
  for (auto _ : state) {
    sectab_psi_section_t* chain = sectab_GenSDTSections(&sdt);
    benchmark::DoNotOptimize(chain);
    if (sections == 0)
      for (const sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) ++sections;
    sectab_DeletePSISections(chain);
  }
  sectab_EmptySDT(&sdt);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_GenSDT)->ArgName("services")->Arg(10)->Arg(38)->Arg(120);

// Packets per second into a demultiplexer with a NIT decoder, every table new (two versions
// alternate): range(0) transport streams (21 fill one section, 64 take four).
void BM_PushNIT(benchmark::State& state) {
  const auto streams = static_cast<int>(state.range(0));
  sectab_nit_t v0 = make_nit(streams, 0);
  sectab_nit_t v1 = make_nit(streams, 1);
  const Chain c0(sectab_GenNITSections(&v0, 0x40));
  const Chain c1(sectab_GenNITSections(&v1, 0x40));
  sectab_EmptyNIT(&v0);
  sectab_EmptyNIT(&v1);
  if (!c0 || !c1) return state.SkipWithError("NIT generation failed");
  const PacketLoop loop = packet_loop({c0.get(), c1.get()}, kNitPid);
  Counts counts;
  sectab_handle h = sectab_AttachDemux(attach_dvb, &counts);
  if (h == nullptr) return state.SkipWithError("out of memory");
  for (auto _ : state) push_all(h, loop.packets);
  sectab_DetachDemux(h);
  if (counts.nit != static_cast<size_t>(state.iterations()) * loop.rounds * 2)
    return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, loop.packets.count());
  state.counters["tables"] = benchmark::Counter(static_cast<double>(counts.nit), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushNIT)->ArgName("ts")->Arg(4)->Arg(21)->Arg(64);

// Packets per second into a demultiplexer with a BAT decoder, every table new.
void BM_PushBAT(benchmark::State& state) {
  const auto streams = static_cast<int>(state.range(0));
  sectab_bat_t v0 = make_bat(streams, 0);
  sectab_bat_t v1 = make_bat(streams, 1);
  const Chain c0(sectab_GenBATSections(&v0));
  const Chain c1(sectab_GenBATSections(&v1));
  sectab_EmptyBAT(&v0);
  sectab_EmptyBAT(&v1);
  if (!c0 || !c1) return state.SkipWithError("BAT generation failed");
  const PacketLoop loop = packet_loop({c0.get(), c1.get()}, kSdtPid);
  Counts counts;
  sectab_handle h = sectab_AttachDemux(attach_dvb, &counts);
  if (h == nullptr) return state.SkipWithError("out of memory");
  for (auto _ : state) push_all(h, loop.packets);
  sectab_DetachDemux(h);
  if (counts.bat != static_cast<size_t>(state.iterations()) * loop.rounds * 2)
    return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, loop.packets.count());
  state.counters["tables"] = benchmark::Counter(static_cast<double>(counts.bat), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushBAT)->ArgName("ts")->Arg(4)->Arg(21)->Arg(64);

void BM_GenBAT(benchmark::State& state) {
  sectab_bat_t bat = make_bat(static_cast<int>(state.range(0)), 0);
  for (auto _ : state) {
    sectab_psi_section_t* chain = sectab_GenBATSections(&bat);
    benchmark::DoNotOptimize(chain);
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyBAT(&bat);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GenBAT)->ArgName("ts")->Arg(4)->Arg(21)->Arg(64);

// Packets per second into a demultiplexer with TDT and TOT decoders: every section is delivered.
void BM_PushTOT(benchmark::State& state) {
  sectab_tot_t tot = make_tot(static_cast<int>(state.range(0)));
  sectab_tot_t tdt;
  sectab_InitTOT(&tdt, 0xE9670A0000);
  const Chain c_tot(sectab_GenTOTSections(&tot));
  const Chain c_tdt(sectab_GenTOTSections(&tdt));
  sectab_EmptyTOT(&tot);
  if (!c_tot || !c_tdt) return state.SkipWithError("TOT generation failed");
  const PacketLoop loop = packet_loop({c_tdt.get(), c_tot.get()}, kTimePid);
  Counts counts;
  sectab_handle h = sectab_AttachDemux(attach_dvb, &counts);
  if (h == nullptr) return state.SkipWithError("out of memory");
  for (auto _ : state) push_all(h, loop.packets);
  sectab_DetachDemux(h);
  if (counts.tot != static_cast<size_t>(state.iterations()) * loop.rounds * 2)
    return state.SkipWithError("unexpected number of tables delivered");
  count_packets(state, loop.packets.count());
  state.counters["tables"] = benchmark::Counter(static_cast<double>(counts.tot), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushTOT)->ArgName("regions")->Arg(1)->Arg(19)->Arg(60);

void BM_GenTOT(benchmark::State& state) {
  sectab_tot_t tot = make_tot(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sectab_psi_section_t* section = sectab_GenTOTSections(&tot);
    benchmark::DoNotOptimize(section);
    sectab_DeletePSISections(section);
  }
  sectab_EmptyTOT(&tot);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GenTOT)->ArgName("regions")->Arg(1)->Arg(19)->Arg(60);

// Tables per second written into complete sections.
void BM_GenNIT(benchmark::State& state) {
  sectab_nit_t nit = make_nit(static_cast<int>(state.range(0)), 0);
  for (auto _ : state) {
    sectab_psi_section_t* chain = sectab_GenNITSections(&nit, 0x40);
    benchmark::DoNotOptimize(chain);
    sectab_DeletePSISections(chain);
  }
  sectab_EmptyNIT(&nit);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GenNIT)->ArgName("ts")->Arg(4)->Arg(21)->Arg(64);

// The SI PIDs of the test streams, each stream into a demultiplexer of its own that attaches SDT
// and EIT decoders as their pairs appear. On the EIT PID of test-184.ts (an EIT-heavy capture) the
// figure is the cost of the whole collection path: reassembly, dispatch, gathering, decoding and
// release.
void stream_dvb(benchmark::State& state, const std::vector<StreamPackets>& streams) {
  size_t packets = 0;
  for (const StreamPackets& s : streams) packets += s.packets.count();
  Counts counts;
  const QuietStderr quiet;
  for (auto _ : state) {
    for (const StreamPackets& s : streams) {
      sectab_handle h = sectab_AttachDemux(attach_dvb, &counts);
      push_all(h, s.packets);
      sectab_DetachDemux(h);
    }
  }
  if (counts.all() == 0) return state.SkipWithError("no DVB table in the streams");
  count_packets(state, packets);
  state.counters["tables"] = benchmark::Counter(static_cast<double>(counts.all()), benchmark::Counter::kIsRate);
}
const StreamBenchmark stream_sdt_benchmark("BM_StreamSDT", kSdtPid, stream_dvb);
const StreamBenchmark stream_eit_benchmark("BM_StreamEIT", kEitPid, stream_dvb);
const StreamBenchmark stream_nit_benchmark("BM_StreamNIT", kNitPid, stream_dvb);
const StreamBenchmark stream_time_benchmark("BM_StreamTDTTOT", kTimePid, stream_dvb);

void stream_eit_184(benchmark::State& state, const std::vector<StreamPackets>& streams) {
  std::vector<StreamPackets> one;
  for (const StreamPackets& s : streams)
    if (s.name.find("test-184") != std::string::npos) one.push_back(s);
  if (one.empty()) return state.SkipWithError("no test-184.ts in the streams");
  stream_dvb(state, one);
}
const StreamBenchmark stream_eit_184_benchmark("BM_StreamEIT_test184", kEitPid, stream_eit_184);

} // namespace
