// Fuzz target: arbitrary packets into a PAT decoder, every delivered table round-tripped through the
// generator and released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_compare.hpp"
#include "fuzz_packets.hpp"
#include "tables/pat.h"

namespace {

size_t count_programs(const sectab_pat_t& pat) {
  size_t n = 0;
  for (const sectab_pat_program_t* p = pat.p_first_program; p != nullptr; p = p->p_next) ++n;
  return n;
}

// Generating the table and decoding the sections again must give back the same programs in the same
// order. The number per section is taken from the table itself so that splitting gets exercised, but
// never so small that more than 256 sections (the range of section_number) would be needed.
void round_trip(const sectab_pat_t& pat) {
  const size_t programs = count_programs(pat);
  int max_pps = 1 + pat.i_ts_id % 253;
  const auto min_pps = static_cast<int>((programs + 255) / 256);
  if (max_pps < min_pps) max_pps = min_pps;
  sectab_psi_section_t* chain = sectab_GenPATSections(&pat, max_pps);
  if (chain == nullptr) std::abort(); // no allocation fails under the fuzzer

  sectab_pat_t copy;
  sectab_InitPAT(&copy, 0, 0, 0);
  sectab_DecodePATSections(&copy, chain);
  for (sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) {
    if (s->i_extension != pat.i_ts_id || s->i_version != pat.i_version || s->b_current_next != pat.b_current_next)
      std::abort();
    if (sectab_ValidPSISection(s) != 1) std::abort();
  }
  sectab_fuzz::same_programs(pat, copy);
  sectab_EmptyPAT(&copy);
  sectab_DeletePSISections(chain);
}

void on_pat(void*, sectab_pat_t* p_new_pat) {
  round_trip(*p_new_pat);
  sectab_EmptyPAT(p_new_pat);
  std::free(p_new_pat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sectab_handle h = sectab_AttachPAT(on_pat, nullptr);
  if (h == nullptr) return 0;
  sectab_fuzz::for_each_packet(data, size, [h](const uint8_t* packet) { sectab_PushPacket(h, packet); });
  sectab_DetachPAT(h);
  return 0;
}
