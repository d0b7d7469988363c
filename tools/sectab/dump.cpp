// The decoders that `sectab dump` attaches, and what it prints for each delivered table.
#include "dump.hpp"

#include <cstdlib>
#include <string>

#include "tables.hpp"

namespace sectab_tool {

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kCatPid = 0x0001;

uint16_t pid_of(const uint8_t* packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

}  // namespace

Dump::Dump(bool json, std::FILE* out) : json_(json), out_(out) {
  attach(kPatPid, sectab_AttachPAT(&Dump::on_pat, origin(kPatPid)), sectab_DetachPAT);
  attach(kCatPid, sectab_AttachCAT(&Dump::on_cat, origin(kCatPid)), sectab_DetachCAT);
}

Dump::~Dump() {
  for (auto& [pid, list] : decoders_)
    for (Decoder& d : list) d.detach(d.handle);
}

Dump::Origin* Dump::origin(uint16_t pid) {
  origins_.push_back(std::make_unique<Origin>(Origin{this, pid}));
  return origins_.back().get();
}

void Dump::attach(uint16_t pid, sectab_handle handle, void (*detach)(sectab_handle)) {
  if (handle == nullptr) {
    std::fprintf(stderr, "sectab: out of memory attaching a decoder on PID %u\n", pid);
    return;
  }
  decoders_[pid].push_back(Decoder{handle, detach, false});
}

void Dump::push(const uint8_t* packet) {
  auto it = decoders_.find(pid_of(packet));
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
    if (p->i_number == 0) continue;  // network_PID, not a program
    const uint32_t key = static_cast<uint32_t>(p->i_pid) << 16 | p->i_number;
    if (pmt_attached_[key]) continue;
    pmt_attached_[key] = true;
    attach(p->i_pid, sectab_AttachPMT(p->i_number, &Dump::on_pmt, origin(p->i_pid)), sectab_DetachPMT);
  }
}

void Dump::on_pat(void* origin, sectab_pat_t* pat) {
  auto* o = static_cast<Origin*>(origin);
  o->dump->print(pat_node(*pat, o->pid));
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

}  // namespace sectab_tool
