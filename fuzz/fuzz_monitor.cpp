// Fuzz target: packets into the stream monitor, with a sink that checks every event it is given.
//
// The first input byte sets the options: bit 0 a bit rate (from the second byte, 0.1 to 25.6 Mbit/s)
// in place of the PCRs and the TDT/TOT times, bit 1 the DVB tables required from the start. The
// other bytes are packets, cut as for the packet targets. Every event must name an indicator of
// the list with its own priority, a PID of 13 bits, one of the table names (or none), a time that
// is a number and never negative, the index of a packet already pushed, and a text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_packets.hpp"
#include "monitor.hpp"

namespace {

bool known_table(const char* table) {
  static constexpr const char* kTables[] = {"", "PAT", "PMT", "CAT", "NIT", "SDT", "BAT", "EIT", "TDT", "TOT"};
  for (const char* t : kTables)
    if (std::strcmp(table, t) == 0) return true;
  return false;
}

struct Sink {
  const uint64_t* pushed;
  void operator()(const sectab::MonitorEvent& e) const {
    const auto i = static_cast<size_t>(e.indicator);
    if (i >= sectab::kIndicatorCount || e.priority != sectab::indicator_priority(e.indicator)) std::abort();
    if (e.priority < 1 || e.priority > 3 || sectab::indicator_name(e.indicator) == nullptr) std::abort();
    if (e.pid > 0x1FFF || e.table == nullptr || !known_table(e.table)) std::abort();
    if (!std::isfinite(e.time) || e.time < 0) std::abort();
    if (e.packet >= *pushed || e.text.empty()) std::abort();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  sectab::MonitorOptions options;
  if ((data[0] & 1) != 0) options.bitrate = 100e3 * (1 + data[1]);
  options.expect_si = (data[0] & 2) != 0;
  uint64_t pushed = 0;
  sectab::Monitor monitor(Sink{&pushed}, options);
  sectab_fuzz::for_each_packet(data + 2, size - 2, [&](const uint8_t* packet) {
    ++pushed;
    monitor.push(packet);
  });
  if (monitor.packets() != pushed) std::abort();
  if (!std::isfinite(monitor.time()) || monitor.time() < 0 || !std::isfinite(monitor.bitrate())) std::abort();
  return 0;
}
