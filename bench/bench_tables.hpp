// The tables that the benchmarks send, built as broadcasters send them, and the C callbacks that
// count and release what the decoders deliver. Each make_ function returns a record whose lists the
// caller releases (its Empty function).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sectab.hpp"

namespace sectab_bench {

// The program of make_pmt.
constexpr uint16_t kPmtProgram = 0x0001;

// `programs` programs: 1 and 40 fit one packet, 253 fill a 1024-byte section, 1000 take 4.
sectab_pat_t make_pat(int programs, uint8_t version);
// A CA descriptor on the program, and on every stream a stream identifier, a language and a
// registration descriptor: 50 streams fill a section, 100 take two.
sectab_pmt_t make_pmt(int streams, uint8_t version);
// A CA descriptor per CA system: 126 fill a section.
sectab_cat_t make_cat(int systems, uint8_t version);
// A service descriptor per service: 38 services fill a section, 120 take four.
sectab_sdt_t make_sdt(int services, uint8_t version);
// Events with a short event, a content and a parental rating descriptor: 56 fill a 4096-byte
// section.
sectab_eit_t make_eit(int events, uint8_t version);
// A network name, and transport streams with a cable delivery system and a service list: 21 fill a
// section, 64 take four.
sectab_nit_t make_nit(int streams, uint8_t version);
// A bouquet of the same shape as make_nit's network.
sectab_bat_t make_bat(int streams, uint8_t version);
// A TOT with local time offsets for `regions` regions (19 to a descriptor).
sectab_tot_t make_tot(int regions);
// A splice_insert with `descriptors` segmentation descriptors.
sectab_sis_t make_sis(int descriptors);

// The tables delivered, by type (a TDT counts as a TOT).
struct Counts {
  size_t pat = 0;
  size_t pmt = 0;
  size_t cat = 0;
  size_t sdt = 0;
  size_t eit = 0;
  size_t nit = 0;
  size_t bat = 0;
  size_t tot = 0;
  size_t all() const { return pat + pmt + cat + sdt + eit + nit + bat + tot; }
  bool operator==(const Counts&) const = default;
};

// A table callback whose data is a Counts: counts the table under `field`, then releases it.
template <sectab::TableRecord T, size_t Counts::*field> void release(void* counts, T* table) {
  ++(static_cast<Counts*>(counts)->*field);
  sectab::TableDeleter<T>{}(table);
}
inline constexpr auto release_pat = &release<sectab_pat_t, &Counts::pat>;
inline constexpr auto release_pmt = &release<sectab_pmt_t, &Counts::pmt>;
inline constexpr auto release_cat = &release<sectab_cat_t, &Counts::cat>;
inline constexpr auto release_sdt = &release<sectab_sdt_t, &Counts::sdt>;
inline constexpr auto release_eit = &release<sectab_eit_t, &Counts::eit>;
inline constexpr auto release_nit = &release<sectab_nit_t, &Counts::nit>;
inline constexpr auto release_bat = &release<sectab_bat_t, &Counts::bat>;
inline constexpr auto release_tot = &release<sectab_tot_t, &Counts::tot>;

// The new-subtable callback of a demultiplexer whose data is a Counts: what a receiver does on the
// SI PIDs, a decoder for every SDT, EIT, NIT, BAT, TDT and TOT pair it meets.
void attach_dvb(void* counts, sectab_handle demux, uint8_t table_id, uint16_t extension);

} // namespace sectab_bench
