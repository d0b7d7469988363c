// Fuzz target: arbitrary packets into a PMT decoder, every delivered table regenerated, decoded again
// and compared, its descriptors decoded with the codec of their tags, then released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_compare.hpp"
#include "fuzz_packets.hpp"
#include "fuzz_tables.hpp"
#include "tables/pmt.h"

namespace {

constexpr size_t kMaxSectionSize = 1024;

// The program the decoder follows: the table_id_extension of the section that the first packet
// starts, when it starts one, so that inputs cut from real streams meet their own program and
// mutations of those bytes exercise the program filter; 1 otherwise.
uint16_t program_of(const uint8_t* data, size_t size) {
  constexpr uint16_t kFallback = 1;
  if (size < sectab_fuzz::kPacketSize || (data[1] & 0x40) == 0 || (data[3] & 0x10) == 0) return kFallback;
  size_t pos = (data[3] & 0x20) != 0 ? 5U + data[4] : 4U;
  if (pos >= sectab_fuzz::kPacketSize) return kFallback;
  pos += 1U + data[pos]; // pointer_field
  if (pos + 5 > sectab_fuzz::kPacketSize) return kFallback;
  return static_cast<uint16_t>((data[pos + 3] << 8) | data[pos + 4]);
}

// A decoded stream carries at most the payload of one section, which always fits an empty generated
// section, so the generator carries every descriptor and the copy must equal the table exactly.
void round_trip(const sectab_pmt_t& pmt) {
  sectab_psi_section_t* chain = sectab_GenPMTSections(&pmt);
  if (chain == nullptr) std::abort(); // no allocation fails under the fuzzer

  for (sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) {
    if (s->i_table_id != 0x02 || s->i_extension != pmt.i_program_number || s->i_version != pmt.i_version ||
        s->b_current_next != pmt.b_current_next)
      std::abort();
    if (static_cast<size_t>(s->i_length) + 3 > kMaxSectionSize) std::abort();
    if (sectab_ValidPSISection(s) != 1) std::abort();
    if ((((s->p_payload_start[0] & 0x1F) << 8) | s->p_payload_start[1]) != pmt.i_pcr_pid) std::abort();
  }

  sectab_pmt_t copy;
  sectab_InitPMT(&copy, pmt.i_program_number, pmt.i_version, pmt.b_current_next, pmt.i_pcr_pid);
  sectab_DecodePMTSections(&copy, chain);
  sectab_fuzz::same_streams(pmt, copy);
  sectab_EmptyPMT(&copy);
  sectab_DeletePSISections(chain);
}

struct Target {
  uint16_t program;
};

void on_pmt(void* p_cb_data, sectab_pmt_t* p_new_pmt) {
  if (p_new_pmt->i_program_number != static_cast<Target*>(p_cb_data)->program) std::abort();
  round_trip(*p_new_pmt);
  sectab_fuzz::decode_table_descriptors(*p_new_pmt);
  sectab_EmptyPMT(p_new_pmt);
  std::free(p_new_pmt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Target target{program_of(data, size)};
  sectab_handle h = sectab_AttachPMT(target.program, on_pmt, &target);
  if (h == nullptr) return 0;
  sectab_fuzz::for_each_packet(data, size, [h](const uint8_t* packet) { sectab_PushPacket(h, packet); });
  sectab_DetachPMT(h);
  return 0;
}
