// Cutting the corpus out of the test streams with the library's reassembly.
#include "corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "bench_support.hpp"
#include "sectab.hpp"

namespace sidebyside {

const char* type_name(Type t) {
  static constexpr std::array<const char*, kTypes> kNames = {"PAT", "CAT", "PMT", "NIT", "SDT",
                                                             "BAT", "EIT", "TDT", "TOT", "SCTE 35"};
  return kNames[index_of(t)];
}

const char* group_name(Group g) {
  static constexpr std::array<const char*, kGroups> kNames = {"PAT (PID 0)",    "CAT (PID 1)",    "PMT PIDs",
                                                              "NIT (0x10)",     "SDT/BAT (0x11)", "EIT (0x12)",
                                                              "TDT/TOT (0x14)", "splice PIDs"};
  return kNames[index_of(g)];
}

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kCatPid = 0x0001;
constexpr uint16_t kNitPid = 0x0010;
constexpr uint16_t kSdtPid = 0x0011;
constexpr uint16_t kEitPid = 0x0012;
constexpr uint16_t kTimePid = 0x0014;
constexpr uint8_t kSpliceStreamType = 0x86;

// The type of a section by the PID it came on, its table_id and its form; false when the table_id
// belongs to no table of that PID.
bool type_of(Group g, uint8_t table_id, bool long_form, Type& type) {
  switch (g) {
  case Group::pat:
    type = Type::pat;
    return table_id == 0x00 && long_form;
  case Group::cat:
    type = Type::cat;
    return table_id == 0x01 && long_form;
  case Group::pmt:
    type = Type::pmt;
    return table_id == 0x02 && long_form;
  case Group::nit:
    type = Type::nit;
    return (table_id == 0x40 || table_id == 0x41) && long_form;
  case Group::sdt_bat:
    type = table_id == 0x4A ? Type::bat : Type::sdt;
    return (table_id == 0x42 || table_id == 0x46 || table_id == 0x4A) && long_form;
  case Group::eit:
    type = Type::eit;
    return table_id >= 0x4E && table_id <= 0x6F && long_form;
  case Group::time:
    type = table_id == 0x70 ? Type::tdt : Type::tot;
    return (table_id == 0x70 || table_id == 0x73) && !long_form;
  case Group::splice:
    type = Type::sis;
    return table_id == 0xFC && !long_form;
  }
  return false;
}

// What the capturing handle does with each section: the reassembler has tested the CRC_32 of the
// long form; the short sections are tested as their decoders test them.
struct Capture {
  Corpus* corpus;
  Group group;
  uint16_t pid;
  size_t stream;
};
// The capture of the handle being pushed: a section callback has no data pointer of its own.
Capture* capturing = nullptr;

void keep_section(sectab_decoder_t*, sectab_psi_section_t* s) {
  Capture& c = *capturing;
  const size_t size = sectab::Packetizer::wire_size(*s);
  Type type{};
  bool fits = type_of(c.group, s->i_table_id, s->b_syntax_indicator != 0, type);
  if (fits && (type == Type::tdt || type == Type::tot)) fits = sectab_ValidTOTSection(s) == 1;
  if (fits && type == Type::sis) fits = crc_register(s->p_data, size) == 0;
  if (fits)
    c.corpus->sections.push_back({type, c.group, c.pid, c.stream, std::vector<uint8_t>(s->p_data, s->p_data + size)});
  else
    ++c.corpus->foreign[index_of(c.group)];
  sectab_DeletePSISections(s);
}

// Pushes the packets of `pid` into a handle whose section callback keeps the sections: a PAT
// handle (1024-byte sections) for the PSI PIDs, a demultiplexer (4096) for the others.
void cut(Corpus& corpus, size_t stream, const std::vector<uint8_t>& ts, uint16_t pid, Group g) {
  const bool psi = g == Group::pat || g == Group::cat || g == Group::pmt;
  sectab_handle h = psi ? sectab_AttachPAT(nullptr, nullptr) : sectab_AttachDemux(nullptr, nullptr);
  if (h == nullptr) return;
  Capture c{&corpus, g, pid, stream};
  capturing = &c;
  h->pf_callback = keep_section;
  sectab::push_packets(h, ts, pid);
  capturing = nullptr;
  if (psi)
    sectab_DetachPAT(h);
  else
    sectab_DetachDemux(h);
}

// The PIDs of the splice information streams that the PMTs of the programs name.
std::set<uint16_t> splice_pids_of(const std::vector<uint8_t>& ts,
                                  const std::vector<std::pair<uint16_t, uint16_t>>& programs) {
  std::set<uint16_t> found;
  for (const auto& [pid, number] : programs) {
    auto pmt = sectab::attach_pmt(number, [&found](sectab_pmt_t& t) {
      for (const sectab_pmt_es_t& es : sectab::streams(t))
        if (es.i_type == kSpliceStreamType) found.insert(es.i_pid);
    });
    if (pmt) sectab::push_packets(pmt.handle(), ts, pid);
  }
  return found;
}

void load_stream(Corpus& corpus, const std::filesystem::path& path) {
  const std::vector<uint8_t> ts = sectab_bench::read_stream(path.string());
  const auto programs = sectab_bench::stream_programs(ts);
  const auto splice = splice_pids_of(ts, programs);

  Stream s;
  s.name = path.stem().string();
  // The decoders of the packet path: one per PSI PID and program, one demultiplexer per SI PID.
  std::map<uint16_t, std::vector<size_t>> slots_of_pid;
  const auto add_slot = [&](uint16_t pid, Group g, uint16_t program) {
    slots_of_pid[pid].push_back(s.slots.size());
    s.slots.push_back({g, program});
  };
  add_slot(kPatPid, Group::pat, 0);
  add_slot(kCatPid, Group::cat, 0);
  std::set<uint16_t> pmt_pids;
  for (const auto& [pid, number] : programs) {
    add_slot(pid, Group::pmt, number);
    pmt_pids.insert(pid);
  }
  add_slot(kNitPid, Group::nit, 0);
  add_slot(kSdtPid, Group::sdt_bat, 0);
  add_slot(kEitPid, Group::eit, 0);
  add_slot(kTimePid, Group::time, 0);
  for (uint16_t pid : splice) add_slot(pid, Group::splice, 0);

  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    const uint8_t* p = ts.data() + off;
    const auto it = slots_of_pid.find(sectab::packet_pid(p));
    if (it == slots_of_pid.end()) continue;
    const size_t index = s.packets.size() / 188;
    s.packets.insert(s.packets.end(), p, p + 188);
    for (size_t slot : it->second) s.routes[index_of(s.slots[slot].group)].push_back({index, slot});
  }
  size_t routed = 0;
  for (const auto& r : s.routes) routed += r.size();
  if (routed == 0) return;

  const size_t stream = corpus.streams.size();
  // One capturing handle per PID, of the first group that claims it.
  std::set<uint16_t> cut_pids;
  for (const auto& [pid, slots] : slots_of_pid) {
    if (!cut_pids.insert(pid).second) continue;
    cut(corpus, stream, ts, pid, s.slots[slots.front()].group);
  }
  corpus.streams.push_back(std::move(s));
}

} // namespace

Corpus load_corpus(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".ts") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  Corpus corpus;
  // A fresh handle's first packet and damaged sections of real captures write diagnostic lines.
  const sectab_bench::QuietStderr quiet;
  for (const auto& f : files) load_stream(corpus, f);
  return corpus;
}

} // namespace sidebyside
