// Benchmarks of the CRC-32 methods side by side: the byte-wise table step, slicing by 8 and by 16,
// and carry-less multiplication, over section sizes, in bytes per second.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "internal/crc32_kernels.hpp"

namespace {

using Crc32Fn = uint32_t (*)(const uint8_t*, size_t, uint32_t) noexcept;

// The register over `size` varied bytes, over and over; each result feeds the next preset, so the
// runs cannot overlap or be hoisted.
void run(benchmark::State& state, Crc32Fn fn) {
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  uint32_t reg = sectab::detail::kCrcPreset;
  for (auto _ : state) {
    reg = fn(bytes.data(), size, reg);
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Section sizes: a short section, a TOT with a few descriptors, one packet's payload, the largest
// PSI section and the largest private section.
void section_sizes(benchmark::internal::Benchmark* b) {
  for (int size : {16, 39, 184, 1024, 4096}) b->Arg(size);
}

void BM_Crc32Bytewise(benchmark::State& state) {
  run(state, sectab::detail::crc32_bytewise);
}
BENCHMARK(BM_Crc32Bytewise)->Apply(section_sizes);

void BM_Crc32Slicing8(benchmark::State& state) {
  run(state, sectab::detail::crc32_slicing<8>);
}
BENCHMARK(BM_Crc32Slicing8)->Apply(section_sizes);

void BM_Crc32Slicing16(benchmark::State& state) {
  run(state, sectab::detail::crc32_slicing<16>);
}
BENCHMARK(BM_Crc32Slicing16)->Apply(section_sizes);

#ifdef SECTAB_CRC32_CARRYLESS
void BM_Crc32Carryless(benchmark::State& state) {
  if (!sectab::detail::cpu_has_carryless()) return state.SkipWithError("no PCLMULQDQ on this CPU");
  run(state, sectab::detail::crc32_carryless);
}
BENCHMARK(BM_Crc32Carryless)->Apply(section_sizes);
#endif

} // namespace
