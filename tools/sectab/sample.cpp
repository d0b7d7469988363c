// The sample stream: a few versions of the tables, packetized as a multiplexer would send them.
#include "sample.hpp"

#include "tables/pat.h"
#include "ts_packets.hpp"

namespace sectab_tool {

namespace {

struct Chain {
  sectab_psi_section_t* head;
  explicit Chain(sectab_psi_section_t* h) : head(h) {}
  ~Chain() { sectab_DeletePSISections(head); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
};

void put_pat(Packetizer& pk, std::vector<uint8_t>& out, uint8_t version, int programs, int repeat) {
  sectab_pat_t pat;
  sectab_InitPAT(&pat, 0x0001, version, 1);
  sectab_PATAddProgram(&pat, 0, 0x0010);  // network_PID
  for (int i = 1; i <= programs; ++i)
    sectab_PATAddProgram(&pat, static_cast<uint16_t>(i), static_cast<uint16_t>(0x100 * i));
  Chain chain(sectab_GenPATSections(&pat, 0));
  sectab_EmptyPAT(&pat);
  for (int r = 0; r < repeat; ++r) pk.put_chain(0x0000, chain.head, out);
}

}  // namespace

std::vector<uint8_t> make_sample_stream() {
  std::vector<uint8_t> out;
  Packetizer pk;
  // Version 0 is repeated (delivered once), then version 1 adds a program.
  put_pat(pk, out, 0, 2, 3);
  put_pat(pk, out, 1, 3, 2);
  return out;
}

}  // namespace sectab_tool
