// The demultiplexer's list of subtable decoders: the subtable id, the lookup and the unlinking, in
// one place for the dispatcher and for every table decoder that sits on a demultiplexer.
#pragma once

#include <cstdint>

#include "../demux.h"

namespace sectab::detail {

// table_id in bits 23 to 16, table_id_extension in bits 15 to 0. A short-form section has
// extension 0 and is routed under (table_id, 0).
constexpr uint32_t subtable_id(uint8_t table_id, uint16_t extension) noexcept {
  return static_cast<uint32_t>(table_id) << 16 | extension;
}
constexpr uint8_t subtable_table_id(uint32_t id) noexcept {
  return static_cast<uint8_t>(id >> 16);
}
constexpr uint16_t subtable_extension(uint32_t id) noexcept {
  return static_cast<uint16_t>(id);
}

// A linear walk: one PID carries few subtables.
inline sectab_demux_subdec_t* find_subdec(const sectab_demux_t& demux, uint32_t id) noexcept {
  for (sectab_demux_subdec_t* s = demux.p_first_subdec; s != nullptr; s = s->p_next)
    if (s->i_id == id) return s;
  return nullptr;
}

// Takes `entry` out of the list; an entry that is not listed leaves the list as it is.
inline void unlink_subdec(sectab_demux_t& demux, const sectab_demux_subdec_t* entry) noexcept {
  for (sectab_demux_subdec_t** link = &demux.p_first_subdec; *link != nullptr; link = &(*link)->p_next) {
    if (*link == entry) {
      *link = entry->p_next;
      return;
    }
  }
}

} // namespace sectab::detail
