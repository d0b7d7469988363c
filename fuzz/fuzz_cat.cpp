// Fuzz target: arbitrary packets into a CAT decoder, every delivered table regenerated, decoded again
// and compared, its descriptors decoded with the codec of their tags, then released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_compare.hpp"
#include "fuzz_packets.hpp"
#include "fuzz_tables.hpp"
#include "tables/cat.h"

namespace {

constexpr size_t kMaxSectionSize = 1024;
// The copy must be the table less some short descriptors that ended a generated section.
void round_trip(const sectab_cat_t& cat) {
  sectab_psi_section_t* chain = sectab_GenCATSections(&cat);
  if (chain == nullptr) std::abort(); // no allocation fails under the fuzzer

  size_t sections = 0;
  for (sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next, ++sections) {
    if (s->i_table_id != 0x01 || s->i_extension != 0 || s->i_version != cat.i_version ||
        s->b_current_next != cat.b_current_next)
      std::abort();
    if (s->p_data[3] != 0 || s->p_data[4] != 0) std::abort();
    if (static_cast<size_t>(s->i_length) + 3 > kMaxSectionSize) std::abort();
    if (sectab_ValidPSISection(s) != 1) std::abort();
  }

  sectab_cat_t copy;
  sectab_InitCAT(&copy, cat.i_version, cat.b_current_next);
  sectab_DecodeCATSections(&copy, chain);
  sectab_fuzz::same_descriptors_but_short_ends(cat.p_first_descriptor, copy.p_first_descriptor, sections);
  sectab_EmptyCAT(&copy);
  sectab_DeletePSISections(chain);
}

void on_cat(void*, sectab_cat_t* p_new_cat) {
  round_trip(*p_new_cat);
  sectab_fuzz::decode_table_descriptors(*p_new_cat);
  sectab_EmptyCAT(p_new_cat);
  std::free(p_new_cat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sectab_handle h = sectab_AttachCAT(on_cat, nullptr);
  if (h == nullptr) return 0;
  sectab_fuzz::for_each_packet(data, size, [h](const uint8_t* packet) { sectab_PushPacket(h, packet); });
  sectab_DetachCAT(h);
  return 0;
}
