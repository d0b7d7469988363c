// What the benchmarks share: section chains held for a run, packet loops that a decoder can take
// over and over without a continuity error, and the packets of the test streams.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sectab.hpp"

namespace sectab_bench {

using sectab::kPacketSize;

// A chain of sections released at the end of its scope.
using Chain = sectab::Sections;

// Packets of one PID, 188 bytes each, one after the other.
struct Packets {
  std::vector<uint8_t> bytes;
  size_t count() const { return bytes.size() / kPacketSize; }
  const uint8_t* packet(size_t i) const { return bytes.data() + i * kPacketSize; }
};

// The chains, in the given order, cut into packets on `pid` and sent `rounds` times, where `rounds`
// is the smallest count that brings the continuity counter back to its first value: the packets can
// then be pushed in a loop as one continuous stream. `rounds` tells how often each chain was sent.
struct PacketLoop {
  Packets packets;
  size_t rounds = 0;
};
PacketLoop packet_loop(std::initializer_list<const sectab_psi_section_t*> chains, uint16_t pid);

inline void push_all(sectab_handle h, const Packets& p) {
  sectab::push_packets(h, p.bytes);
}

// Per-iteration accounting of the packet benchmarks: packets and bytes processed per second.
inline void count_packets(benchmark::State& state, size_t packets_per_iteration) {
  const auto packets = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packets_per_iteration);
  state.SetItemsProcessed(packets);
  state.SetBytesProcessed(packets * static_cast<int64_t>(kPacketSize));
}

// Sends standard error to /dev/null for its lifetime: the diagnostic lines that real streams cause
// on every pass (a fresh decoder's first continuity counter, damaged sections) would flood the report.
class QuietStderr {
public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

private:
  int saved_;
};

// The test streams: SECTAB_STREAMS, or tests/streams of the source tree.
std::string streams_dir();

// Every packet of the stream file, in order (empty when it cannot be read).
std::vector<uint8_t> read_stream(const std::string& path);

// The (PID, program_number) of every program of every PAT version in the packets.
std::vector<std::pair<uint16_t, uint16_t>> stream_programs(const std::vector<uint8_t>& ts);

// The packets of `pid` in each stream that has any, one entry per stream.
struct StreamPackets {
  std::string name;
  Packets packets;
};
std::vector<StreamPackets> stream_packets(uint16_t pid);

// A benchmark over the packets of one PID of every test stream. Declared at namespace scope in a
// benchmark file; registered by main() only when the streams are there, so that a tree without
// them runs the synthetic benchmarks alone.
using StreamBenchmarkFn = void (*)(benchmark::State&, const std::vector<StreamPackets>&);
struct StreamBenchmark {
  StreamBenchmark(const char* name, uint16_t pid, StreamBenchmarkFn fn);
};
// Registers every declared stream benchmark; returns how many (0 without streams).
size_t register_stream_benchmarks();

} // namespace sectab_bench
