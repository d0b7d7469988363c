// Fuzz target: arbitrary packets into a CAT decoder, every delivered table regenerated, decoded again
// and compared, then released as a client would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_packets.hpp"
#include "tables/cat.h"

namespace {

constexpr size_t kMaxSectionSize = 1024;
// The CAT loop is read while 5 bytes remain: what ends a section in fewer is not read back.
constexpr uint8_t kLongestUnreadLast = 2;

bool same_descriptor(const sectab_descriptor_t& a, const sectab_descriptor_t& b) {
  return a.i_tag == b.i_tag && a.i_length == b.i_length &&
         (a.i_length == 0 || std::memcmp(a.p_data, b.p_data, a.i_length) == 0);
}

// The copy must be the table less some descriptors of at most 2 data bytes that ended a generated
// section, at most two per section (two of 0 data bytes take 4 bytes, fewer than the 5 the loop
// needs). A greedy match finds the copy as a subsequence of the table when it is one.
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
  size_t missing = 0;
  const sectab_descriptor_t* b = copy.p_first_descriptor;
  for (const sectab_descriptor_t* a = cat.p_first_descriptor; a != nullptr; a = a->p_next) {
    if (b != nullptr && same_descriptor(*a, *b)) {
      b = b->p_next;
    } else {
      if (a->i_length > kLongestUnreadLast) std::abort();
      ++missing;
    }
  }
  if (b != nullptr || missing > 2 * sections) std::abort();
  sectab_EmptyCAT(&copy);
  sectab_DeletePSISections(chain);
}

void on_cat(void*, sectab_cat_t* p_new_cat) {
  round_trip(*p_new_cat);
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
