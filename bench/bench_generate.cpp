// Generation and packetization of every table type: the table record is built once, and each
// iteration generates its sections and cuts them into packets (the C++ interface's packetizer,
// sections packed), as a multiplexer sends a table it holds. Each table comes in a usual size and a
// large one of several sections where the table splits (a TOT, a TDT and a splice information
// section are single sections). Counters: packets and tables per second, and the sections and
// packets of one table.
#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "bench_tables.hpp"
#include "eit_section.hpp"
#include "sectab.hpp"

using namespace sectab_bench;

namespace {

// A record made by a make_ function, held by its owner.
template <sectab::TableRecord T> sectab::Table<T> held(T record) {
  sectab::Table<T> t = sectab::make_table<T>();
  if (t != nullptr)
    *t = record;
  else
    sectab::TableTraits<T>::empty(&record);
  return t;
}

// Runs `generate` (which returns the table's sections as a sectab::Sections) and packetizes what
// it returns on `pid`, once per iteration.
template <class Generate> void generate_packets(benchmark::State& state, uint16_t pid, Generate generate) {
  sectab::Packetizer packetizer;
  std::vector<uint8_t> out;
  size_t sections = 0;
  for (auto _ : state) {
    out.clear();
    const sectab::Sections chain = generate();
    if (chain == nullptr) return state.SkipWithError("generation failed");
    packetizer.put_chain(pid, chain.get(), out);
    benchmark::DoNotOptimize(out.data());
    if (sections == 0) sections = sectab::sections(chain).size();
  }
  const size_t packets = out.size() / kPacketSize;
  const auto tables = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packets * kPacketSize));
  state.counters["packets"] = benchmark::Counter(tables * static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["tables"] = benchmark::Counter(tables, benchmark::Counter::kIsRate);
  state.counters["sections/table"] = static_cast<double>(sections);
  state.counters["pkt/table"] = static_cast<double>(packets);
}

int arg(const benchmark::State& state) {
  return static_cast<int>(state.range(0));
}

void BM_GenPacketsPAT(benchmark::State& state) {
  const sectab::Pat pat = held(make_pat(arg(state), 0));
  generate_packets(state, 0x0000, [&] { return sectab::Sections(sectab_GenPATSections(pat.get(), 0)); });
}
BENCHMARK(BM_GenPacketsPAT)->ArgName("programs")->Arg(8)->Arg(1000);

void BM_GenPacketsPMT(benchmark::State& state) {
  const sectab::Pmt pmt = held(make_pmt(arg(state), 0));
  generate_packets(state, 0x0100, [&] { return sectab::Sections(sectab_GenPMTSections(pmt.get())); });
}
BENCHMARK(BM_GenPacketsPMT)->ArgName("streams")->Arg(4)->Arg(100);

void BM_GenPacketsCAT(benchmark::State& state) {
  const sectab::Cat cat = held(make_cat(arg(state), 0));
  generate_packets(state, 0x0001, [&] { return sectab::Sections(sectab_GenCATSections(cat.get())); });
}
BENCHMARK(BM_GenPacketsCAT)->ArgName("systems")->Arg(3)->Arg(300);

void BM_GenPacketsSDT(benchmark::State& state) {
  const sectab::Sdt sdt = held(make_sdt(arg(state), 0));
  generate_packets(state, 0x0011, [&] { return sectab::Sections(sectab_GenSDTSections(sdt.get())); });
}
BENCHMARK(BM_GenPacketsSDT)->ArgName("services")->Arg(10)->Arg(120);

// Through the tool's EIT writer (the library has no EIT generator): event schedule sections of
// 4096 bytes.
void BM_GenPacketsEIT(benchmark::State& state) {
  const sectab::Eit eit = held(make_eit(arg(state), 0));
  generate_packets(state, 0x0012, [&] { return sectab_tool::eit_sections(*eit, 0x50); });
}
BENCHMARK(BM_GenPacketsEIT)->ArgName("events")->Arg(8)->Arg(200);

void BM_GenPacketsNIT(benchmark::State& state) {
  const sectab::Nit nit = held(make_nit(arg(state), 0));
  generate_packets(state, 0x0010, [&] { return sectab::Sections(sectab_GenNITSections(nit.get(), 0x40)); });
}
BENCHMARK(BM_GenPacketsNIT)->ArgName("ts")->Arg(4)->Arg(64);

void BM_GenPacketsBAT(benchmark::State& state) {
  const sectab::Bat bat = held(make_bat(arg(state), 0));
  generate_packets(state, 0x0011, [&] { return sectab::Sections(sectab_GenBATSections(bat.get())); });
}
BENCHMARK(BM_GenPacketsBAT)->ArgName("ts")->Arg(4)->Arg(64);

void BM_GenPacketsTDT(benchmark::State& state) {
  const sectab::Tot tdt = held(make_tot(0));
  generate_packets(state, 0x0014, [&] { return sectab::Sections(sectab_GenTOTSections(tdt.get())); });
}
BENCHMARK(BM_GenPacketsTDT);

void BM_GenPacketsTOT(benchmark::State& state) {
  const sectab::Tot tot = held(make_tot(arg(state)));
  generate_packets(state, 0x0014, [&] { return sectab::Sections(sectab_GenTOTSections(tot.get())); });
}
BENCHMARK(BM_GenPacketsTOT)->ArgName("regions")->Arg(1)->Arg(60);

void BM_GenPacketsSIS(benchmark::State& state) {
  const sectab::Sis sis = held(make_sis(arg(state)));
  generate_packets(state, 0x0100, [&] { return sectab::Sections(sectab_GenSISSections(sis.get())); });
}
BENCHMARK(BM_GenPacketsSIS)->ArgName("descriptors")->Arg(1)->Arg(50);

} // namespace
