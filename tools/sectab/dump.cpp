// The decoders that `sectab dump` attaches, and what it prints for each delivered table.
#include "dump.hpp"

#include <cstdlib>
#include <string>

#include "tables.hpp"
#include "tables/pat.h"

namespace sectab_tool {

constexpr uint16_t kPatPid = 0x0000;

Dump::Dump(bool json, std::FILE* out) : json_(json), out_(out) {
  if (sectab_handle h = sectab_AttachPAT(&Dump::on_pat, this)) decoders_[kPatPid] = {h, sectab_DetachPAT};
}

Dump::~Dump() {
  for (auto& [pid, d] : decoders_) d.detach(d.handle);
}

void Dump::push(const uint8_t* packet) {
  const auto pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
  auto it = decoders_.find(pid);
  if (it != decoders_.end()) sectab_PushPacket(it->second.handle, packet);
}

void Dump::print(const Node& table) {
  const std::string s = json_ ? render_json(table) + "\n" : render_text(table);
  std::fwrite(s.data(), 1, s.size(), out_);
}

void Dump::on_pat(void* self, sectab_pat_t* pat) {
  auto* d = static_cast<Dump*>(self);
  d->print(pat_node(*pat, kPatPid));
  sectab_EmptyPAT(pat);
  std::free(pat);
}

}  // namespace sectab_tool
