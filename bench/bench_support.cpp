// Packet loops and test-stream loading for the benchmarks.
#include "bench_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>

#include "ts_packets.hpp"

namespace sectab_bench {

// One packetizer serves all chains and rounds, so the continuity counter runs on from chain to
// chain and from round to round.
PacketLoop packet_loop(std::initializer_list<const sectab_psi_section_t*> chains, uint16_t pid) {
  sectab_tool::Packetizer packetizer;
  PacketLoop loop;
  // The continuity counter counts modulo 16: after 16 / gcd(n, 16) rounds of n packets it is back.
  std::vector<uint8_t> one;
  for (const sectab_psi_section_t* c : chains) packetizer.put_chain(pid, c, one);
  const size_t per_round = one.size() / kPacketSize;
  // With 6 packets a round, gcd(6, 16) is 2, so 8 rounds give 48 packets, three full turns of the
  // counter. The zero test is needed because gcd(0, 16) is 16 and would report one round for no
  // packets.
  loop.rounds = per_round == 0 ? 0 : 16 / std::gcd(per_round, size_t{16});
  // The packets in `one` have already used up their counter values, so they serve as round 0 and
  // the loop below starts at 1.
  loop.packets.bytes = one;
  for (size_t r = 1; r < loop.rounds; ++r)
    for (const sectab_psi_section_t* c : chains) packetizer.put_chain(pid, c, loop.packets.bytes);
  return loop;
}

QuietStderr::QuietStderr() : saved_(::dup(STDERR_FILENO)) {
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

// An empty SECTAB_STREAMS counts as unset.
std::string streams_dir() {
  if (const char* env = std::getenv("SECTAB_STREAMS"); env != nullptr && *env != '\0') return env;
  return std::string(SECTAB_SOURCE_DIR) + "/tests/streams";
}

std::vector<uint8_t> read_stream(const std::string& path) {
  std::vector<uint8_t> ts;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    sectab_tool::read_packets(in, [&ts](const uint8_t* p) { ts.insert(ts.end(), p, p + kPacketSize); });
    std::fclose(in);
  }
  return ts;
}

std::vector<std::pair<uint16_t, uint16_t>> stream_programs(const std::vector<uint8_t>& ts) {
  constexpr uint16_t kPatPid = 0x0000;
  // The set drops programs that later PAT versions repeat and sorts by PID, then number. It is
  // declared before `pat`, so it outlives the decoder whose lambda refers to it.
  std::set<std::pair<uint16_t, uint16_t>> found;
  auto pat = sectab::attach_pat([&found](sectab_pat_t& t) {
    for (const sectab_pat_program_t& p : sectab::programs(t))
      if (p.i_number != 0) found.emplace(p.i_pid, p.i_number);
  });
  if (pat) sectab::push_packets(pat.handle(), ts, kPatPid);
  return {found.begin(), found.end()};
}

std::vector<StreamPackets> stream_packets(uint16_t pid) {
  namespace fs = std::filesystem;
  std::vector<StreamPackets> out;
  // With an error code, a missing directory yields no entries instead of an exception.
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(streams_dir(), ec))
    if (entry.path().extension() == ".ts") files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the stream order the same between runs.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) continue;
    StreamPackets s{path.stem().string(), {}};
    sectab_tool::read_packets(in, [&](const uint8_t* p) {
      if (sectab::packet_pid(p) == pid) s.packets.bytes.insert(s.packets.bytes.end(), p, p + kPacketSize);
    });
    std::fclose(in);
    if (s.packets.count() > 0) out.push_back(std::move(s));
  }
  return out;
}

namespace {

struct Declared {
  // Only the pointer is kept, so the name must live until registration, as a string literal does.
  const char* name;
  uint16_t pid;
  StreamBenchmarkFn fn;
};

// The list is built on first use, because StreamBenchmark objects at namespace scope in other
// source files may be constructed before this file's own globals.
std::vector<Declared>& declared() {
  static std::vector<Declared> list;
  return list;
}

} // namespace

StreamBenchmark::StreamBenchmark(const char* name, uint16_t pid, StreamBenchmarkFn fn) {
  declared().push_back({name, pid, fn});
}

size_t register_stream_benchmarks() {
  // The packets stay loaded for the whole run: the registered benchmarks refer to them.
  static std::map<uint16_t, std::vector<StreamPackets>> by_pid;
  size_t registered = 0;
  for (const Declared& d : declared()) {
    // Benchmarks on the same PID share one load of the files.
    auto it = by_pid.find(d.pid);
    if (it == by_pid.end()) it = by_pid.emplace(d.pid, stream_packets(d.pid)).first;
    if (it->second.empty()) continue;
    // Map nodes do not move on insertion, so this pointer stays valid while further PIDs are
    // added.
    const std::vector<StreamPackets>* streams = &it->second;
    StreamBenchmarkFn fn = d.fn;
    benchmark::RegisterBenchmark(d.name, [fn, streams](benchmark::State& state) { fn(state, *streams); });
    ++registered;
  }
  return registered;
}

} // namespace sectab_bench
