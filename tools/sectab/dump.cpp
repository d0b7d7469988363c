// The decoders that `sectab dump` attaches, and what it prints for each delivered table.
#include "dump.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "demux.h"
#include "tables.hpp"
#include "ts_packets.hpp"

namespace sectab_tool {

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kCatPid = 0x0001;
constexpr uint16_t kSdtPid = 0x0011; // SDT and BAT (ETSI EN 300 468, 5.1.3)
constexpr uint16_t kEitPid = 0x0012;

uint16_t pid_of(const uint8_t* packet) {
  return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
}

// The program_number of a PMT section that begins in this packet, if the first section after the
// pointer_field is one (ISO/IEC 13818-1, 2.4.4.8). Reads the packet's own bytes only.
std::optional<uint16_t> pmt_starting_in(const uint8_t* p) {
  // A transport error, or no section starting here.
  if (p[0] != 0x47 || (p[1] & 0x80) != 0 || (p[1] & 0x40) == 0) return std::nullopt;
  const unsigned adaptation_field_control = (p[3] >> 4) & 0x3;
  if ((adaptation_field_control & 0x1) == 0) return std::nullopt; // no payload
  size_t pos = 4;
  if ((adaptation_field_control & 0x2) != 0) pos += 1 + p[4];
  if (pos >= kPacketSize) return std::nullopt;
  pos += 1 + p[pos]; // past the pointer_field, to the section's table_id
  if (pos + 5 > kPacketSize) return std::nullopt;
  const uint8_t* s = p + pos;
  // A long-form section with table_id 0x02 and a section_length that a PMT can have: 13 bytes and
  // more (the header after section_length, PCR_PID, program_info_length, CRC_32), 1021 at most.
  const unsigned section_length = static_cast<unsigned>((s[1] & 0x0F) << 8 | s[2]);
  if (s[0] != 0x02 || (s[1] & 0x80) == 0 || section_length < 13 || section_length > 1021) return std::nullopt;
  return static_cast<uint16_t>(s[3] << 8 | s[4]);
}

} // namespace

Dump::Dump(bool json, const DumpFilter& filter, std::FILE* out) : json_(json), filter_(filter), out_(out) {
  using T = DumpFilter;
  // PMTs are found through the PAT, which is read for them even when it is not printed.
  if ((filter_.wants(T::kPat) || filter_.wants(T::kPmt)) && filter_.decodes(kPatPid))
    attach(kPatPid, sectab_AttachPAT(&Dump::on_pat, origin(kPatPid)), sectab_DetachPAT);
  if (filter_.wants(T::kCat) && filter_.decodes(kCatPid))
    attach(kCatPid, sectab_AttachCAT(&Dump::on_cat, origin(kCatPid)), sectab_DetachCAT);
  for (const auto& [pid, table] : {std::pair{kSdtPid, T::kSdt}, std::pair{kEitPid, T::kEit}})
    if (filter_.wants(table) && filter_.decodes(pid))
      attach(pid, sectab_AttachDemux(&Dump::on_subtable, origin(pid)), sectab_DetachDemux);
}

// The demultiplexers take their subtable decoders with them.
Dump::~Dump() {
  for (auto& [pid, list] : decoders_)
    for (Decoder& d : list) d.detach(d.handle);
}

Dump::Origin* Dump::origin(uint16_t pid, uint8_t table_id) {
  origins_.push_back(std::make_unique<Origin>(Origin{this, pid, table_id}));
  return origins_.back().get();
}

void Dump::attach(uint16_t pid, sectab_handle handle, void (*detach)(sectab_handle)) {
  if (handle == nullptr) {
    std::fprintf(stderr, "sectab: out of memory attaching a decoder on PID %u\n", pid);
    return;
  }
  decoders_[pid].push_back(Decoder{handle, detach, false});
}

void Dump::attach_pmt(uint16_t pid, uint16_t program_number) {
  const uint32_t key = static_cast<uint32_t>(pid) << 16 | program_number;
  if (pmt_attached_[key]) return;
  pmt_attached_[key] = true;
  attach(pid, sectab_AttachPMT(program_number, &Dump::on_pmt, origin(pid)), sectab_DetachPMT);
}

void Dump::push(const uint8_t* packet) {
  const uint16_t pid = pid_of(packet);
  // A stream cut without its PAT still shows its PMTs: on a PID that no PAT entry names, a PMT
  // section gets a decoder for its program_number, which starts with this very packet.
  if (filter_.wants(DumpFilter::kPmt) && pid >= 0x0010 && pid <= 0x1FFE && !pat_named_.test(pid) &&
      filter_.decodes(pid))
    if (const auto program_number = pmt_starting_in(packet)) attach_pmt(pid, *program_number);
  auto it = decoders_.find(pid);
  if (it == decoders_.end()) return;
  // A callback may attach decoders to this very PID: they start with the next packet, and the list
  // is indexed because appending may move its elements.
  std::vector<Decoder>& list = it->second;
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    // Decoders are attached wherever the stream happens to be: the first packet of each is taken
    // as in sequence, so that joining a PID mid-stream is not reported as a continuity break.
    if (!list[i].started && packet[0] == 0x47)
      list[i].handle->i_continuity_counter = static_cast<uint8_t>((packet[3] - 1) & 0x0F);
    list[i].started = true;
    sectab_PushPacket(list[i].handle, packet);
  }
}

void Dump::print(const Node& table) {
  const std::string s = json_ ? render_json(table) + "\n" : render_text(table);
  std::fwrite(s.data(), 1, s.size(), out_);
}

// Every program of every PAT version gets a PMT decoder on its PID, once.
void Dump::follow_pat(const sectab_pat_t& pat) {
  for (const sectab_pat_program_t* p = pat.p_first_program; p != nullptr; p = p->p_next) {
    pat_named_.set(p->i_pid & 0x1FFF);
    if (p->i_number == 0) continue; // network_PID, not a program
    if (filter_.wants(DumpFilter::kPmt) && filter_.decodes(p->i_pid)) attach_pmt(p->i_pid, p->i_number);
  }
}

void Dump::on_pat(void* origin, sectab_pat_t* pat) {
  auto* o = static_cast<Origin*>(origin);
  if (o->dump->filter_.wants(DumpFilter::kPat)) o->dump->print(pat_node(*pat, o->pid));
  o->dump->follow_pat(*pat);
  sectab_EmptyPAT(pat);
  std::free(pat);
}

void Dump::on_pmt(void* origin, sectab_pmt_t* pmt) {
  auto* o = static_cast<Origin*>(origin);
  o->dump->print(pmt_node(*pmt, o->pid));
  sectab_EmptyPMT(pmt);
  std::free(pmt);
}

void Dump::on_cat(void* origin, sectab_cat_t* cat) {
  auto* o = static_cast<Origin*>(origin);
  o->dump->print(cat_node(*cat, o->pid));
  sectab_EmptyCAT(cat);
  std::free(cat);
}

// A new (table_id, table_id_extension) pair on a demultiplexer: the SDT of a transport stream
// (actual 0x42, other 0x46) or one EIT subtable of a service (present/following 0x4E and 0x4F,
// schedule 0x50 to 0x6F). Other pairs are left alone.
void Dump::on_subtable(void* origin, sectab_handle demux, uint8_t table_id, uint16_t extension) {
  auto* o = static_cast<Origin*>(origin);
  Dump& dump = *o->dump;
  const bool sdt = (table_id == 0x42 || table_id == 0x46) && dump.filter_.wants(DumpFilter::kSdt);
  const bool eit = table_id >= 0x4E && table_id <= 0x6F && dump.filter_.wants(DumpFilter::kEit);
  if (!sdt && !eit) return;
  Origin* sub = dump.origin(o->pid, table_id);
  const int refused = sdt ? sectab_AttachSDT(demux, table_id, extension, &Dump::on_sdt, sub)
                          : sectab_AttachEIT(demux, table_id, extension, &Dump::on_eit, sub);
  // Out of memory: the pair comes back with its next section.
  if (refused != 0) dump.origins_.pop_back();
}

void Dump::on_sdt(void* origin, sectab_sdt_t* sdt) {
  auto* o = static_cast<Origin*>(origin);
  o->dump->print(sdt_node(*sdt, o->pid, o->table_id));
  sectab_EmptySDT(sdt);
  std::free(sdt);
}

void Dump::on_eit(void* origin, sectab_eit_t* eit) {
  auto* o = static_cast<Origin*>(origin);
  o->dump->print(eit_node(*eit, o->pid, o->table_id));
  sectab_EmptyEIT(eit);
  std::free(eit);
}

} // namespace sectab_tool
