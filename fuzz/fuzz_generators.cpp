// Fuzz target: records built from the input through the public Init and Add functions, into every
// generator (PAT, PMT, CAT, SDT, NIT, BAT, TDT/TOT, splice information).
//
// The first input byte picks the table and whether fields are taken raw, wider than the wire
// allows (then the records are not compared); the next bytes give the header fields, then a run of
// operations: add an entry (program, stream, service, transport stream), add a descriptor to the
// last entry or to the table's own loop, the body taken from the input or, for a long one, filled
// with one byte so that short inputs still make tables that split. Every generated section must be
// valid (long form: header fields, numbering and CRC_32; short form with a CRC_32: the CRC_32 over
// the whole section), within the generator's size limit, and the sections decoded again must give
// back the record wherever the record is within what a section can carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "fuzz_compare.hpp"

namespace {

using namespace sectab_fuzz;

// The input as a source of fields; reads past its end give 0.
struct Input {
  const uint8_t* data;
  size_t size;
  bool empty() const { return size == 0; }
  uint8_t u8() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint16_t u16() {
    const uint8_t high = u8();
    return static_cast<uint16_t>(high << 8 | u8());
  }
  // The header fields of a table in input order: an identifier, the version, current_next.
  struct Header {
    uint16_t id;
    uint8_t version;
    int current_next;
  };
  Header header() {
    const uint16_t id = u16();
    const uint8_t version = field<uint8_t>(u8(), 0x1F);
    return {id, version, flag(u8(), 0)};
  }
  // Out of range (raw) inputs keep every bit of a field, so that the generators meet values wider
  // than their wire fields and flags other than 0 and 1; their records are not compared.
  bool raw = false;
  template <class T> T field(T v, T mask) const { return raw ? v : static_cast<T>(v & mask); }
  int flag(uint8_t v, int bit) const { return raw ? v : (v >> bit) & 1; }
};

struct Descriptor {
  uint8_t tag = 0;
  uint8_t length = 0;
  uint8_t body[255] = {};
};

// A descriptor of the input: tag and length, then the body from the input, or, when the length
// byte has its top bit set and the next byte says so, a body filled with one byte.
Descriptor next_descriptor(Input& in) {
  Descriptor d;
  d.tag = in.u8();
  d.length = in.u8();
  if ((d.length & 0x80) != 0 && (in.u8() & 1) != 0) {
    std::memset(d.body, d.tag, d.length);
  } else {
    for (size_t i = 0; i < d.length; ++i) d.body[i] = in.u8();
  }
  return d;
}

constexpr size_t kMaxOperations = 2000;

// The operations of the input: `entry()` appends an entry and returns it, `to_entry(e, d)` and
// `to_table(d)` append a descriptor; a table without entries or without a loop of its own passes
// null for what it lacks.
template <class Entry, class AddEntry, class ToEntry, class ToTable>
void build(Input& in, AddEntry entry, ToEntry to_entry, ToTable to_table) {
  Entry* last = nullptr;
  for (size_t n = 0; n < kMaxOperations && !in.empty(); ++n) {
    const uint8_t op = in.u8() % 3;
    if (op == 0) {
      if constexpr (!std::is_same_v<AddEntry, std::nullptr_t>) last = entry(in);
    } else if (op == 1 && last != nullptr) {
      if constexpr (!std::is_same_v<ToEntry, std::nullptr_t>) {
        const Descriptor d = next_descriptor(in);
        if (to_entry(last, d.tag, d.length, d.body) == nullptr) std::abort();
      }
    } else {
      if constexpr (!std::is_same_v<ToTable, std::nullptr_t>) {
        const Descriptor d = next_descriptor(in);
        if (to_table(d.tag, d.length, d.body) == nullptr) std::abort();
      }
    }
  }
}

size_t count_sections(const sectab_psi_section_t* s) {
  size_t n = 0;
  for (; s != nullptr; s = s->p_next) ++n;
  return n;
}

void pat(Input& in) {
  sectab_pat_t t;
  const Input::Header h = in.header();
  sectab_InitPAT(&t, h.id, h.version, h.current_next);
  const int max_pps = in.u8();
  size_t programs = 0;
  build<sectab_pat_program_t>(
      in,
      [&](Input& i) {
        ++programs;
        const uint16_t number = i.u16();
        return sectab_PATAddProgram(&t, number, i.field<uint16_t>(i.u16(), 0x1FFF));
      },
      nullptr, nullptr);
  sectab_psi_section_t* chain = sectab_GenPATSections(&t, max_pps);
  const size_t per_section = max_pps >= 1 && max_pps <= 253 ? static_cast<size_t>(max_pps) : 253;
  // Refused only when more than 256 sections are needed.
  if ((chain == nullptr) != (programs > 256 * per_section)) std::abort();
  check_generated(t, chain, 0x00, t.i_ts_id, !in.raw,
                  fresh<sectab_pat_t>(sectab_InitPAT, t.i_ts_id, t.i_version, t.b_current_next),
                  sectab_DecodePATSections, sectab_EmptyPAT, same_programs);
  sectab_EmptyPAT(&t);
}

void pmt(Input& in) {
  sectab_pmt_t t;
  const Input::Header h = in.header();
  sectab_InitPMT(&t, h.id, h.version, h.current_next, in.field<uint16_t>(in.u16(), 0x1FFF));
  build<sectab_pmt_es_t>(
      in,
      [&](Input& i) {
        const uint8_t type = i.u8();
        return sectab_PMTAddES(&t, type, i.field<uint16_t>(i.u16(), 0x1FFF));
      },
      sectab_PMTESAddDescriptor,
      [&](uint8_t tag, uint8_t length, const uint8_t* body) { return sectab_PMTAddDescriptor(&t, tag, length, body); });
  // More than 256 sections are refused.
  check_generated(t, sectab_GenPMTSections(&t), 0x02, t.i_program_number,
                  !in.raw && every_entry_fits(t.p_first_es, 5, 1008),
                  fresh<sectab_pmt_t>(sectab_InitPMT, t.i_program_number, t.i_version, t.b_current_next, t.i_pcr_pid),
                  sectab_DecodePMTSections, sectab_EmptyPMT, same_streams);
  sectab_EmptyPMT(&t);
}

void cat(Input& in) {
  sectab_cat_t t;
  const Input::Header h = in.header();
  sectab_InitCAT(&t, h.version, h.current_next);
  build<void>(in, nullptr, nullptr, [&](uint8_t tag, uint8_t length, const uint8_t* body) {
    return sectab_CATAddDescriptor(&t, tag, length, body);
  });
  sectab_psi_section_t* chain = sectab_GenCATSections(&t);
  const size_t sections = count_sections(chain);
  check_generated(t, chain, 0x01, 0, !in.raw, fresh<sectab_cat_t>(sectab_InitCAT, t.i_version, t.b_current_next),
                  sectab_DecodeCATSections, sectab_EmptyCAT, [sections](const sectab_cat_t& a, const sectab_cat_t& b) {
                    same_descriptors_but_short_ends(a.p_first_descriptor, b.p_first_descriptor, sections);
                  });
  sectab_EmptyCAT(&t);
}

void sdt(Input& in) {
  sectab_sdt_t t;
  const Input::Header h = in.header();
  sectab_InitSDT(&t, h.id, h.version, h.current_next, in.u16());
  build<sectab_sdt_service_t>(
      in,
      [&](Input& i) {
        const uint16_t id = i.u16();
        const uint8_t flags = i.u8();
        return sectab_SDTAddService(&t, id, i.flag(flags, 0), i.flag(flags, 1), i.field<uint8_t>(flags >> 2, 7),
                                    i.flag(flags, 5));
      },
      sectab_SDTServiceAddDescriptor, nullptr);
  check_generated(t, sectab_GenSDTSections(&t), 0x42, t.i_ts_id,
                  !in.raw && every_entry_fits(t.p_first_service, 5, 1009),
                  fresh<sectab_sdt_t>(sectab_InitSDT, t.i_ts_id, t.i_version, t.b_current_next, t.i_network_id),
                  sectab_DecodeSDTSections, sectab_EmptySDT, same_services);
  sectab_EmptySDT(&t);
}

// The NIT and the BAT: the same layout and checks, their own functions.
template <class T, class Ts, auto Init, auto AddDescriptor, auto AddTs, auto AddTsDescriptor, auto Decode, auto Empty,
          class Gen>
void two_loop_table(Input& in, uint8_t table_id, Gen gen) {
  T t;
  const Input::Header h = in.header();
  Init(&t, h.id, h.version, h.current_next);
  build<Ts>(
      in,
      [&](Input& i) {
        const uint16_t ts_id = i.u16();
        return AddTs(&t, ts_id, i.u16());
      },
      AddTsDescriptor,
      [&](uint8_t tag, uint8_t length, const uint8_t* body) { return AddDescriptor(&t, tag, length, body); });
  uint16_t id = 0;
  if constexpr (requires { t.i_network_id; })
    id = t.i_network_id;
  else
    id = t.i_bouquet_id;
  check_generated(t, gen(t), table_id, id, !in.raw && every_entry_fits(t.p_first_ts, 6, 1008),
                  fresh<T>(Init, id, t.i_version, t.b_current_next), Decode, Empty, same_two_loops<T>);
  Empty(&t);
}

void nit(Input& in) {
  const uint8_t table_id = (in.u8() & 1) != 0 ? 0x41 : 0x40;
  two_loop_table<sectab_nit_t, sectab_nit_ts_t, sectab_InitNIT, sectab_NITAddDescriptor, sectab_NITAddTS,
                 sectab_NITTSAddDescriptor, sectab_DecodeNITSections, sectab_EmptyNIT>(
      in, table_id, [table_id](const sectab_nit_t& t) { return sectab_GenNITSections(&t, table_id); });
}

void bat(Input& in) {
  two_loop_table<sectab_bat_t, sectab_bat_ts_t, sectab_InitBAT, sectab_BATBouquetAddDescriptor, sectab_BATAddTS,
                 sectab_BATTSAddDescriptor, sectab_DecodeBATSections, sectab_EmptyBAT>(
      in, 0x4A, [](const sectab_bat_t& t) { return sectab_GenBATSections(&t); });
}

uint64_t u40(Input& in) {
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = v << 8 | in.u8();
  return v;
}

// A short-form section with a CRC_32: the CRC_32 over the whole section gives 0.
void check_short_crc(const sectab_psi_section_t& s, uint8_t table_id, size_t max_size) {
  const size_t size = static_cast<size_t>(s.i_length) + 3;
  if (s.p_next != nullptr || s.p_data[0] != table_id || (s.p_data[1] & 0x80) != 0 || size > max_size ||
      (((s.p_data[1] & 0x0F) << 8) | s.p_data[2]) != s.i_length || crc32_of(s.p_data, size) != 0)
    std::abort();
}

void tot(Input& in) {
  sectab_tot_t t;
  const uint64_t high = in.raw ? u40(in) << 24 : 0;
  sectab_InitTOT(&t, high | u40(in));
  build<void>(in, nullptr, nullptr, [&](uint8_t tag, uint8_t length, const uint8_t* body) {
    return sectab_TOTAddDescriptor(&t, tag, length, body);
  });
  sectab_psi_section_t* s = sectab_GenTOTSections(&t);
  if (s == nullptr) std::abort(); // no allocation fails under the fuzzer
  if (t.p_first_descriptor == nullptr) {
    if (s->p_next != nullptr || s->p_data[0] != 0x70 || s->i_length != 5 || sectab_ValidTOTSection(s) != 1)
      std::abort();
  } else {
    check_short_crc(*s, 0x73, 4096);
    if (sectab_ValidTOTSection(s) != 1 || crc32_of(s->p_data, s->i_length + 3U - 4) != t.i_crc) std::abort();
  }
  sectab_tot_t copy;
  sectab_InitTOT(&copy, 0);
  sectab_DecodeTOTSections(&copy, s);
  if (copy.i_utc_time != (in.raw ? t.i_utc_time & 0xFFFFFFFFFF : t.i_utc_time)) std::abort();
  // The loop of a TOT holds 4082 bytes: 4096 less the header, UTC_time, loop length and CRC_32.
  if (!in.raw && loop_size(t.p_first_descriptor) <= 4082)
    same_descriptors_but_short_ends(t.p_first_descriptor, copy.p_first_descriptor, 1);
  sectab_EmptyTOT(&copy);
  sectab_DeletePSISections(s);
  sectab_EmptyTOT(&t);
}

void sis(Input& in) {
  sectab_sis_t t;
  sectab_InitSIS(&t, 0);
  const uint8_t flags = in.u8();
  t.b_encrypted_packet = (flags & 0x80) != 0 && (flags & 0x40) != 0;
  t.i_encryption_algorithm = in.field<uint8_t>(flags, 0x3F);
  t.i_pts_adjustment = in.field<uint64_t>(u40(in), (uint64_t{1} << 33) - 1);
  t.cw_index = in.u8();
  // Mostly short commands, sometimes any 12-bit length.
  const uint16_t command = in.u16();
  t.i_splice_command_length = in.raw ? command : (command & 0x8000) != 0 ? command & 0xFFF : command & 0x3F;
  t.i_splice_command_type = in.u8();
  const bool state_length = (in.u8() & 1) != 0;
  build<void>(in, nullptr, nullptr, [&](uint8_t tag, uint8_t length, const uint8_t* body) {
    return sectab_SISAddDescriptor(&t, tag, length, body);
  });
  const size_t listed = loop_size(t.p_first_descriptor);
  t.i_descriptors_length = state_length ? static_cast<uint16_t>(listed) : in.u16();
  // The command and the descriptor loop start 16 bytes in; the payload ends at 1020.
  const size_t command_length = t.i_splice_command_length & 0xFFFU;
  const size_t loop_start = 16 + command_length;
  const bool refused = t.b_encrypted_packet || command_length == 0xFFF || loop_start > 1020;
  sectab_psi_section_t* s = sectab_GenSISSections(&t);
  if ((s == nullptr) != refused) std::abort();
  if (s != nullptr) {
    check_short_crc(*s, 0xFC, 1024);
    sectab_sis_t copy;
    sectab_InitSIS(&copy, 0);
    sectab_DecodeSISSections(&copy, s);
    if (copy.i_descriptors_length != loop_size(copy.p_first_descriptor)) std::abort();
    if (!in.raw &&
        (copy.i_protocol_version != 0 || copy.b_encrypted_packet != 0 ||
         copy.i_encryption_algorithm != t.i_encryption_algorithm || copy.i_pts_adjustment != t.i_pts_adjustment ||
         copy.cw_index != t.cw_index || copy.i_splice_command_length != t.i_splice_command_length ||
         copy.i_splice_command_type != t.i_splice_command_type))
      std::abort();
    if (!in.raw && loop_start + listed <= 1020 && !same_descriptors(t.p_first_descriptor, copy.p_first_descriptor))
      std::abort();
    sectab_EmptySIS(&copy);
    sectab_DeletePSISections(s);
  }
  sectab_EmptySIS(&t);
}

constexpr void (*kGenerators[])(Input&) = {pat, pmt, cat, sdt, nit, bat, tot, sis};
constexpr size_t kGeneratorCount = sizeof kGenerators / sizeof kGenerators[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The top bit of the first byte asks for raw fields, the others pick the generator.
  Input in{data + 1, size - 1};
  in.raw = (data[0] & 0x80) != 0;
  kGenerators[(data[0] & 0x7F) % kGeneratorCount](in);
  return 0;
}
