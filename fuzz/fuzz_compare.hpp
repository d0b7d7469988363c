// Comparisons of decoded records and checks of generated sections for the round trips of the fuzz
// targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "descriptor.h"
#include "psi.h"
#include "tables/bat.h"
#include "tables/cat.h"
#include "tables/nit.h"
#include "tables/pat.h"
#include "tables/pmt.h"
#include "tables/sdt.h"
#include "tables/sis.h"
#include "tables/tot.h"

namespace sectab_fuzz {

// The same descriptors, tag, length and bytes, in the same order.
inline bool same_descriptors(const sectab_descriptor_t* a, const sectab_descriptor_t* b) {
  for (; a != nullptr && b != nullptr; a = a->p_next, b = b->p_next) {
    if (a->i_tag != b->i_tag || a->i_length != b->i_length) return false;
    if (a->i_length > 0 && std::memcmp(a->p_data, b->p_data, a->i_length) != 0) return false;
  }
  return a == nullptr && b == nullptr;
}

// The bytes a descriptor list takes in a section.
inline size_t loop_size(const sectab_descriptor_t* d) {
  size_t size = 0;
  for (; d != nullptr; d = d->p_next) size += 2U + d->i_length;
  return size;
}

// An entry fits an empty generated section when its fixed bytes and descriptors stay within the
// room of one (1008 bytes for a stream of a PMT or a transport stream of a NIT or BAT, 1009 for a
// service); a table whose entries all fit comes back whole.
template <class Entry> bool every_entry_fits(const Entry* e, size_t fixed, size_t room) {
  for (; e != nullptr; e = e->p_next)
    if (fixed + loop_size(e->p_first_descriptor) > room) return false;
  return true;
}

// The NIT and the BAT share their layout: the table's descriptors, then transport streams.
template <class Table> void same_two_loops(const Table& a, const Table& b) {
  if (!same_descriptors(a.p_first_descriptor, b.p_first_descriptor)) std::abort();
  auto x = a.p_first_ts;
  auto y = b.p_first_ts;
  for (; x != nullptr && y != nullptr; x = x->p_next, y = y->p_next)
    if (x->i_ts_id != y->i_ts_id || x->i_orig_network_id != y->i_orig_network_id ||
        !same_descriptors(x->p_first_descriptor, y->p_first_descriptor))
      std::abort();
  if (x != nullptr || y != nullptr) std::abort();
}

// The same programs in the same order.
inline void same_programs(const sectab_pat_t& pat, const sectab_pat_t& copy) {
  const sectab_pat_program_t* a = pat.p_first_program;
  const sectab_pat_program_t* b = copy.p_first_program;
  for (; a != nullptr && b != nullptr; a = a->p_next, b = b->p_next)
    if (a->i_number != b->i_number || a->i_pid != b->i_pid) std::abort();
  if (a != nullptr || b != nullptr) std::abort();
}

// The same program descriptors and streams.
inline void same_streams(const sectab_pmt_t& pmt, const sectab_pmt_t& copy) {
  if (!same_descriptors(pmt.p_first_descriptor, copy.p_first_descriptor)) std::abort();
  const sectab_pmt_es_t* a = pmt.p_first_es;
  const sectab_pmt_es_t* b = copy.p_first_es;
  for (; a != nullptr && b != nullptr; a = a->p_next, b = b->p_next) {
    if (a->i_type != b->i_type || a->i_pid != b->i_pid) std::abort();
    if (!same_descriptors(a->p_first_descriptor, b->p_first_descriptor)) std::abort();
  }
  if (a != nullptr || b != nullptr) std::abort();
}

// The CAT and TOT loops are read while 5 bytes remain: a descriptor of at most 2 data bytes that
// ends a generated section is not read back. The copy must be the list less such descriptors, at
// most two per section (two of 0 data bytes take 4 bytes, fewer than the 5 the loop needs). A
// greedy match finds the copy as a subsequence of the list when it is one.
inline void same_descriptors_but_short_ends(const sectab_descriptor_t* list, const sectab_descriptor_t* copy,
                                            size_t sections) {
  constexpr uint8_t kLongestUnreadLast = 2;
  size_t missing = 0;
  const sectab_descriptor_t* b = copy;
  for (const sectab_descriptor_t* a = list; a != nullptr; a = a->p_next) {
    if (b != nullptr && a->i_tag == b->i_tag && a->i_length == b->i_length &&
        (a->i_length == 0 || std::memcmp(a->p_data, b->p_data, a->i_length) == 0)) {
      b = b->p_next;
    } else {
      if (a->i_length > kLongestUnreadLast) std::abort();
      ++missing;
    }
  }
  if (b != nullptr || missing > 2 * sections) std::abort();
}

// The same services with the same fields and descriptors.
inline void same_services(const sectab_sdt_t& sdt, const sectab_sdt_t& copy) {
  const sectab_sdt_service_t* a = sdt.p_first_service;
  const sectab_sdt_service_t* b = copy.p_first_service;
  for (; a != nullptr && b != nullptr; a = a->p_next, b = b->p_next) {
    if (a->i_service_id != b->i_service_id || a->b_eit_schedule != b->b_eit_schedule ||
        a->b_eit_present != b->b_eit_present || a->i_running_status != b->i_running_status ||
        a->b_free_ca != b->b_free_ca || !same_descriptors(a->p_first_descriptor, b->p_first_descriptor))
      std::abort();
  }
  if (a != nullptr || b != nullptr) std::abort();
}

// The MPEG-2 CRC_32 of `size` bytes; over a whole section that ends with its CRC_32 it gives 0.
inline uint32_t crc32_of(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ sectab_crc32_table[(crc >> 24) ^ data[i]];
  return crc;
}

// Every generated section is a valid section of the table, within its size: its header bytes say
// what its fields say, the payload lies inside it and, for the long form, the CRC_32 follows the
// payload and matches, and the sections are numbered in chain order.
inline void check_chain(const sectab_psi_section_t* chain, uint8_t table_id, uint16_t extension, uint8_t version,
                        int current_next, size_t max_size = 1024) {
  size_t count = 0;
  for (const sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next) ++count;
  size_t number = 0;
  for (const sectab_psi_section_t* s = chain; s != nullptr; s = s->p_next, ++number) {
    const size_t size = static_cast<size_t>(s->i_length) + 3;
    if (s->i_table_id != table_id || s->p_data[0] != table_id || size > max_size) std::abort();
    if ((((s->p_data[1] & 0x0F) << 8) | s->p_data[2]) != s->i_length) std::abort();
    if (s->b_syntax_indicator) {
      // The bytes hold what a decoder will read: the record's version in 5 bits, current_next as a
      // flag. (The section record's own i_version and b_current_next repeat the table record's
      // values as given, wider ones included.)
      const uint8_t version_byte = static_cast<uint8_t>(0xC0 | (version & 0x1F) << 1 | (current_next != 0 ? 1 : 0));
      if (s->i_extension != extension || s->p_data[3] != extension >> 8 || s->p_data[4] != (extension & 0xFF) ||
          s->p_data[5] != version_byte)
        std::abort();
      if (s->p_payload_start != s->p_data + 8 || s->p_payload_end != s->p_data + size - 4) std::abort();
      // Numbered from 0 in chain order, each naming the last.
      if (s->i_number != number || s->i_last_number != count - 1 || crc32_of(s->p_data, size) != 0) std::abort();
    }
    if (sectab_ValidPSISection(const_cast<sectab_psi_section_t*>(s)) != 1) std::abort();
  }
}

// An empty record of T with its header set by `init` (one of the Init functions).
template <class T, class Init, class... A> T fresh(Init init, A... header) {
  T t;
  init(&t, header...);
  return t;
}

// A generated chain checked (check_chain) and, when the record is carried whole, decoded into
// `copy` (an empty record with the same header) and compared with `same`. Releases the copy and
// the chain; a null chain (more than 256 sections, refused) is passed over.
template <class T, class Decode, class Empty, class Same>
void check_generated(const T& t, sectab_psi_section_t* chain, uint8_t table_id, uint16_t extension, bool whole, T copy,
                     Decode decode, Empty empty, Same same) {
  if (chain == nullptr) return;
  check_chain(chain, table_id, extension, t.i_version, t.b_current_next);
  if (whole) {
    decode(&copy, chain);
    same(t, copy);
  }
  empty(&copy);
  sectab_DeletePSISections(chain);
}

} // namespace sectab_fuzz
