// The library's side of the measurement: its single-section decoders (G1), its packet path (G2),
// its generators with the packetizer (G5), and the floors of the work it must do.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "alloc_trace.hpp"
#include "bench_tables.hpp"
#include "internal/crc32.hpp"
#include "sectab.hpp"
#include "workloads.hpp"

namespace sidebyside {

namespace {

// The library's own CRC_32 register over the bytes: the fastest method this CPU runs.
uint32_t fast_crc_register(const uint8_t* p, size_t n) {
  // Run over a whole section with its CRC_32 at the end, the register comes out 0 when the section
  // is intact, which is what decode_record tests for.
  return sectab::detail::crc32(p, n);
}

// Keeps the compiler from dropping work whose result only reaches memory.
inline void touch(const void* p) {
  // The empty assembly takes the pointer as an input and clobbers memory, so the compiler must
  // assume the bytes behind it are read and has to complete the stores and the allocation.
  asm volatile("" : : "r"(p) : "memory");
}

// The section record the reassembler would hand over for these bytes: the same allocations, the
// same copy, the header fields decoded as it decodes them.
sectab_psi_section_t* record_of(const Section& s) {
  // The caller owns the record and gives it back with sectab_DeletePSISections; a null result is
  // passed up. The copy below needs buffer_size() to be at least bytes.size().
  sectab_psi_section_t* r = sectab_NewPSISection(s.buffer_size());
  if (r == nullptr) return nullptr;
  const size_t size = s.bytes.size();
  std::memcpy(r->p_data, s.bytes.data(), size);
  const uint8_t* d = r->p_data;
  r->i_table_id = d[0];
  r->b_syntax_indicator = d[1] & 0x80;
  r->b_private_indicator = d[1] & 0x40;
  // Twelve bits, high part first: the bytes B0 0D give 13, the count of bytes after these first
  // three, so the section is 16 bytes long.
  r->i_length = static_cast<uint16_t>(((d[1] & 0x0F) << 8) | d[2]);
  if (r->b_syntax_indicator) {
    r->i_extension = static_cast<uint16_t>((d[3] << 8) | d[4]);
    // The five version bits sit between two reserved bits and the current/next bit: C3 gives
    // version 1 with current_next set.
    r->i_version = static_cast<uint8_t>((d[5] & 0x3E) >> 1);
    r->b_current_next = d[5] & 0x01;
    r->i_number = d[6];
    r->i_last_number = d[7];
    r->p_payload_start = r->p_data + 8;
    // The payload leaves out the 8 header bytes and the 4 of the CRC_32: a section of 16 bytes
    // keeps bytes 8 to 11. The long form therefore needs at least 12 bytes.
    r->p_payload_end = r->p_data + size - 4;
  } else {
    r->i_extension = 0;
    r->i_version = 0;
    // The short form carries none of these fields, so it counts as a current, single section of
    // version 0.
    r->b_current_next = 1;
    r->i_number = 0;
    r->i_last_number = 0;
    r->p_payload_start = r->p_data + 3;
    // The end here is the end of the section, so a trailing CRC_32 still lies inside the payload
    // range; the splice test in decode_record depends on that.
    r->p_payload_end = r->p_data + size;
  }
  r->p_next = nullptr;
  return r;
}

// Per table record: its header from the section as the table's gather function opens it, its
// Decode function, the entries it holds, and its generator (table_id: the NIT's own).
uint16_t u16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
// The top three bits are not part of the PID: E1 00 gives 0x100.
uint16_t pid13(const uint8_t* p) {
  return static_cast<uint16_t>(((p[0] & 0x1F) << 8) | p[1]);
}

// The init_table, decode_sections, entries and generate overloads give each record type the same
// call, so that the templates decode_as and generator can be written once. init_table must run
// before decode_sections.
void init_table(sectab_pat_t& t, const sectab_psi_section_t& r) {
  sectab_InitPAT(&t, r.i_extension, r.i_version, r.b_current_next);
}
void init_table(sectab_cat_t& t, const sectab_psi_section_t& r) {
  sectab_InitCAT(&t, r.i_version, r.b_current_next);
}
void init_table(sectab_pmt_t& t, const sectab_psi_section_t& r) {
  // The PCR PID is in the first two payload bytes, ahead of the part that the decoder walks, so
  // the payload must hold at least those two.
  sectab_InitPMT(&t, r.i_extension, r.i_version, r.b_current_next, pid13(r.p_payload_start));
}
void init_table(sectab_nit_t& t, const sectab_psi_section_t& r) {
  sectab_InitNIT(&t, r.i_extension, r.i_version, r.b_current_next);
}
void init_table(sectab_sdt_t& t, const sectab_psi_section_t& r) {
  sectab_InitSDT(&t, r.i_extension, r.i_version, r.b_current_next, u16(r.p_payload_start));
}
void init_table(sectab_bat_t& t, const sectab_psi_section_t& r) {
  sectab_InitBAT(&t, r.i_extension, r.i_version, r.b_current_next);
}
void init_table(sectab_eit_t& t, const sectab_psi_section_t& r) {
  const uint8_t* p = r.p_payload_start;
  // Reads six payload bytes: two 16-bit ids, then the segment's last section number and the last
  // table id.
  sectab_InitEIT(&t, r.i_extension, r.i_version, r.b_current_next, u16(p), u16(p + 2), p[4], p[5]);
}
void init_table(sectab_tot_t& t, const sectab_psi_section_t&) {
  // Nothing is read from the section here; the record starts from 0, and whatever it takes from
  // the section comes with the decode.
  sectab_InitTOT(&t, 0);
}
void init_table(sectab_sis_t& t, const sectab_psi_section_t&) {
  sectab_InitSIS(&t, 0);
}

void decode_sections(sectab_pat_t* t, sectab_psi_section_t* r) {
  sectab_DecodePATSections(t, r);
}
void decode_sections(sectab_cat_t* t, sectab_psi_section_t* r) {
  sectab_DecodeCATSections(t, r);
}
void decode_sections(sectab_pmt_t* t, sectab_psi_section_t* r) {
  sectab_DecodePMTSections(t, r);
}
void decode_sections(sectab_nit_t* t, sectab_psi_section_t* r) {
  sectab_DecodeNITSections(t, r);
}
void decode_sections(sectab_sdt_t* t, sectab_psi_section_t* r) {
  sectab_DecodeSDTSections(t, r);
}
void decode_sections(sectab_bat_t* t, sectab_psi_section_t* r) {
  sectab_DecodeBATSections(t, r);
}
void decode_sections(sectab_eit_t* t, sectab_psi_section_t* r) {
  sectab_DecodeEITSections(t, r);
}
// The TDT/TOT decoder tests the section (the TOT's CRC_32, the TDT's length) itself.
void decode_sections(sectab_tot_t* t, sectab_psi_section_t* r) {
  sectab_DecodeTOTSections(t, r);
}
void decode_sections(sectab_sis_t* t, sectab_psi_section_t* r) {
  sectab_DecodeSISSections(t, r);
}

// Signed, because the decode functions answer -1 for a section they reject, which must stay
// distinct from the 0 of a table without entries.
template <class L> long count(L list) {
  return static_cast<long>(list.size());
}
long entries(const sectab_pat_t& t) {
  return count(sectab::programs(t));
}
long entries(const sectab_cat_t& t) {
  return count(sectab::descriptors(t));
}
long entries(const sectab_pmt_t& t) {
  return count(sectab::streams(t));
}
long entries(const sectab_nit_t& t) {
  return count(sectab::transport_streams(t));
}
long entries(const sectab_sdt_t& t) {
  return count(sectab::services(t));
}
long entries(const sectab_bat_t& t) {
  return count(sectab::transport_streams(t));
}
long entries(const sectab_eit_t& t) {
  return count(sectab::events(t));
}
long entries(const sectab_tot_t& t) {
  return count(sectab::descriptors(t));
}
long entries(const sectab_sis_t& t) {
  return count(sectab::descriptors(t));
}

// Only the NIT overload uses the table id; the others take it to share one signature. The EIT has
// no overload, so generator cannot be instantiated for it.
sectab_psi_section_t* generate(sectab_pat_t* t, uint8_t) {
  return sectab_GenPATSections(t, 0);
}
sectab_psi_section_t* generate(sectab_cat_t* t, uint8_t) {
  return sectab_GenCATSections(t);
}
sectab_psi_section_t* generate(sectab_pmt_t* t, uint8_t) {
  return sectab_GenPMTSections(t);
}
sectab_psi_section_t* generate(sectab_nit_t* t, uint8_t table_id) {
  return sectab_GenNITSections(t, table_id);
}
sectab_psi_section_t* generate(sectab_sdt_t* t, uint8_t) {
  return sectab_GenSDTSections(t);
}
sectab_psi_section_t* generate(sectab_bat_t* t, uint8_t) {
  return sectab_GenBATSections(t);
}
sectab_psi_section_t* generate(sectab_tot_t* t, uint8_t) {
  return sectab_GenTOTSections(t);
}
sectab_psi_section_t* generate(sectab_sis_t* t, uint8_t) {
  return sectab_GenSISSections(t);
}

// The entry list of a table; the tables without entries have none.
auto entry_list(const sectab_pat_t& t) {
  return sectab::programs(t);
}
auto entry_list(const sectab_pmt_t& t) {
  return sectab::streams(t);
}
auto entry_list(const sectab_nit_t& t) {
  return sectab::transport_streams(t);
}
auto entry_list(const sectab_bat_t& t) {
  return sectab::transport_streams(t);
}
auto entry_list(const sectab_sdt_t& t) {
  return sectab::services(t);
}
auto entry_list(const sectab_eit_t& t) {
  return sectab::events(t);
}
// The overloads above win for their own types, so this one serves the CAT, TOT and splice records.
// Its empty array lets the loop in note_copies compile and run zero times.
template <class T> std::array<int, 0> entry_list(const T&) {
  return {};
}

template <class R> void note_bodies(const R& r, std::vector<uint8_t>& out) {
  // The test is made per type at compile time: a type without a descriptor list, such as the int
  // of the empty fallback list, yields an empty function.
  if constexpr (requires { r.p_first_descriptor; })
    for (const sectab_descriptor_t& d : sectab::descriptors(r)) out.push_back(d.i_length);
}

// The lengths of the descriptor bodies of a table, each copied once by its decode.
template <class T> void note_copies(const T& t, std::vector<uint8_t>& out) {
  note_bodies(t, out);
  for (const auto& e : entry_list(t)) note_bodies(e, out);
}

// Init, Decode, count, Empty of a table record on the stack. With `copies`, the trace of the
// allocations (when one is set) stops after the decode, and the descriptor bodies are noted.
template <sectab::TableRecord T> long decode_as(sectab_psi_section_t* r, std::vector<uint8_t>* copies) {
  T t;
  init_table(t, *r);
  decode_sections(&t, r);
  if (copies != nullptr) {
    // The trace must stop before the notes and the count, or an allocation made by them would be
    // booked as the decode's.
    set_alloc_trace(nullptr);
    note_copies(t, *copies);
  }
  const long n = entries(t);
  // The count is taken first because this call releases the lists it walks. The record itself is
  // on the stack and is not freed.
  sectab::TableTraits<T>::empty(&t);
  return n;
}

long decode_record(Type type, sectab_psi_section_t* r, std::vector<uint8_t>* copies) {
  switch (type) {
  case Type::pat:
    return decode_as<sectab_pat_t>(r, copies);
  case Type::cat:
    return decode_as<sectab_cat_t>(r, copies);
  case Type::pmt:
    return decode_as<sectab_pmt_t>(r, copies);
  case Type::nit:
    return decode_as<sectab_nit_t>(r, copies);
  case Type::sdt:
    return decode_as<sectab_sdt_t>(r, copies);
  case Type::bat:
    return decode_as<sectab_bat_t>(r, copies);
  case Type::eit:
    return decode_as<sectab_eit_t>(r, copies);
  case Type::tdt:
  case Type::tot:
    return decode_as<sectab_tot_t>(r, copies);
  case Type::sis:
    // The splice information decoder tests the CRC_32 of the short form before decoding, as its
    // gather function does, with the library's CRC.
    if (fast_crc_register(r->p_data, static_cast<size_t>(r->p_payload_end - r->p_data)) != 0) return -1;
    return decode_as<sectab_sis_t>(r, copies);
  }
  return -1;
}

long decode_section(const Section& s, std::vector<uint8_t>* copies) {
  sectab_psi_section_t* r = record_of(s);
  if (r == nullptr) return -1;
  long n = -1;
  // A section that fails the validity test is not decoded, and the result stays -1.
  if (sectab_ValidPSISection(r) == 1) n = decode_record(s.type, r, copies);
  // decode_as has stopped the trace already if it ran with copies; a rejected section does not get
  // that far, so it is stopped here as well, before the record is released.
  set_alloc_trace(nullptr);
  sectab_DeletePSISections(r);
  return n;
}

} // namespace

SectionDecoder sectab_decoder() {
  const auto all = [](Type) { return true; };
  // With null copies decode_as skips the notes, so the measured path does only the library's work
  // plus the copy into the record.
  return {"sectab G1", all, all, [](const Section& s) { return decode_section(s, nullptr); }};
}

// Decodes each section once under the allocation trace and writes down the sizes allocated and the
// descriptor bodies copied, so that floor_prescribed can replay them without the decoder.
std::vector<Prescribed> prescribed_work(const SectionSet& set) {
  std::vector<Prescribed> out(set.size());
  static AllocTrace trace;
  for (size_t i = 0; i < set.size(); ++i) {
    const Section& s = *set[i];
    Prescribed& w = out[i];
    // A descriptor has two header bytes, so a section of 40 bytes holds at most 20 bodies.
    // Reserving before the trace starts keeps this allocation out of the record.
    w.copies.reserve(s.bytes.size() / 2);
    trace.count = 0;
    set_alloc_trace(&trace);
    decode_section(s, &w.copies);
    // A truncated trace would give a floor that is too low, so the run ends instead.
    if (trace.overflow) std::abort();
    w.allocs.assign(trace.sizes, trace.sizes + trace.count);
    // The section buffer is recognised by its size: the first allocation of exactly buffer_size()
    // bytes. Its index tells floor_prescribed where to copy the section and how to split the
    // releases.
    const auto buffer = std::find(w.allocs.begin(), w.allocs.end(), static_cast<uint32_t>(s.buffer_size()));
    if (buffer == w.allocs.end()) std::abort();
    w.buffer = static_cast<size_t>(buffer - w.allocs.begin());
  }
  return out;
}

// work must come from prescribed_work over the same set, since entry i of one is paired with entry
// i of the other.
uint64_t floor_prescribed(const SectionSet& set, const std::vector<Prescribed>& work) {
  // As large as the trace, and prescribed_work aborts on an overflowing trace, so the list of a
  // section fits.
  static void* held[AllocTrace::kCapacity];
  static uint8_t scratch[256];
  uint64_t sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    const Section& s = *set[i];
    const Prescribed& w = work[i];
    const size_t n = w.allocs.size();
    for (size_t k = 0; k < n; ++k) {
      held[k] = std::malloc(w.allocs[k]);
      if (held[k] == nullptr) std::abort();
      touch(held[k]);
    }
    auto* buffer = static_cast<uint8_t*>(held[w.buffer]);
    const size_t size = s.bytes.size();
    std::memcpy(buffer, s.bytes.data(), size);
    touch(buffer);
    for (const uint8_t len : w.copies) {
      // Only the length counts, so the bytes come from the start of the section. A length is one
      // byte, at most 255, which fits scratch.
      std::memcpy(scratch, s.bytes.data(), len);
      touch(scratch);
    }
    if (s.has_crc()) sum += fast_crc_register(buffer, size);
    sum += buffer[0] + n;
    // Released as the decode releases them: the table's lists in the order they were made, then
    // the section (its record and its buffer).
    for (size_t k = w.buffer + 1; k < n; ++k) std::free(held[k]);
    for (size_t k = 0; k <= w.buffer; ++k) std::free(held[k]);
  }
  return sum;
}

uint64_t floor_memcpy(const SectionSet& set) {
  // Sections must hold 1 to 4096 bytes, as the copy is not bounded and the last byte is read for
  // the sum.
  static uint8_t buffer[4096];
  uint64_t sum = 0;
  for (const Section* s : set) {
    std::memcpy(buffer, s->bytes.data(), s->bytes.size());
    touch(buffer);
    sum += buffer[s->bytes.size() - 1];
  }
  return sum;
}

uint64_t floor_crc(const SectionSet& set) {
  uint64_t sum = 0;
  // Uses crc_register, not the library's method, and covers sections without a CRC_32 too.
  for (const Section* s : set) sum += crc_register(s->bytes.data(), s->bytes.size());
  return sum;
}

uint64_t floor_alloc_copy_crc(const SectionSet& set, size_t run, bool library_crc) {
  uint64_t sum = 0;
  for (const Section* s : set) {
    void* record = std::malloc(sizeof(sectab_psi_section_t));
    auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s->buffer_size())));
    if (record == nullptr || buffer == nullptr) std::abort();
    const size_t size = s->bytes.size();
    // run is the size of one copy and must not be 0, or the loop would not advance. A section of
    // 400 bytes with run 184 is copied as 184, 184 and 32.
    for (size_t at = 0; at < size; at += run) {
      const size_t n = std::min(run, size - at);
      std::memcpy(buffer + at, s->bytes.data() + at, n);
      touch(buffer + at);
    }
    touch(record);
    if (s->has_crc()) sum += library_crc ? fast_crc_register(buffer, size) : crc_register(buffer, size);
    sum += buffer[0];
    std::free(buffer);
    std::free(record);
  }
  return sum;
}

// Does the least a demultiplexer must do per packet: read the header, find the payload and measure
// it. The fields go into the sum so that their reads are not dropped.
uint64_t floor_packet_loop(const Corpus& corpus, Group g) {
  uint64_t sum = 0;
  for (const Stream& st : corpus.streams) {
    for (const Route& r : st.routes[index_of(g)]) {
      const uint8_t* p = st.packet(r.packet);
      if (p[0] != 0x47) continue;
      const unsigned pid = ((p[1] & 0x1Fu) << 8) | p[2];
      const bool unit_start = (p[1] & 0x40) != 0;
      const unsigned cc = p[3] & 0x0Fu;
      if ((p[3] & 0x10) == 0) continue;
      // An adaptation field is skipped with its length byte: p[4] = 7 puts the payload at 12. A
      // large length can point past the packet, hence the tests against 188 below.
      size_t pos = (p[3] & 0x20) != 0 ? 5u + p[4] : 4u;
      // A unit start has a pointer byte and that many bytes before the new section: with pos 4 and
      // p[4] = 0, pos becomes 5 and 183 bytes remain.
      if (unit_start && pos < 188) pos += 1u + p[pos];
      const size_t payload = pos < 188 ? 188 - pos : 0;
      touch(p + (pos < 188 ? pos : 187));
      sum += pid + cc + payload;
    }
  }
  return sum;
}

namespace {

// The callback owns the table it is handed, so it counts it and then deletes it.
void release_sis(void* count, sectab_sis_t* t) {
  ++*static_cast<uint64_t*>(count);
  sectab::TableDeleter<sectab_sis_t>{}(t);
}

void attach_splice(void* count, sectab_handle h, uint8_t table_id, uint16_t extension) {
  // 0xFC is the table id of splice information sections; other tables on the PID get no decoder.
  if (table_id == 0xFC) sectab_AttachSIS(h, table_id, extension, release_sis, count);
}

} // namespace

// For each stream, attaches a decoder to each slot of the group, pushes the group's packets in
// route order and detaches. The result is the number of tables released to the callbacks.
uint64_t push_group(const Corpus& corpus, Group g) {
  sectab_bench::Counts counts;
  uint64_t splices = 0;
  std::vector<sectab_handle> handles;
  for (const Stream& st : corpus.streams) {
    const std::vector<Route>& routes = st.routes[index_of(g)];
    if (routes.empty()) continue;
    // Indexed by slot number, as Route::slot is; slots of other groups keep a null handle, which
    // the detach loop skips.
    handles.assign(st.slots.size(), nullptr);
    for (size_t i = 0; i < st.slots.size(); ++i) {
      const Slot& slot = st.slots[i];
      if (slot.group != g) continue;
      switch (g) {
      case Group::pat:
        handles[i] = sectab_AttachPAT(sectab_bench::release_pat, &counts);
        break;
      case Group::cat:
        handles[i] = sectab_AttachCAT(sectab_bench::release_cat, &counts);
        break;
      case Group::pmt:
        handles[i] = sectab_AttachPMT(slot.program, sectab_bench::release_pmt, &counts);
        break;
      case Group::splice:
        handles[i] = sectab_AttachDemux(attach_splice, &splices);
        break;
      default:
        handles[i] = sectab_AttachDemux(sectab_bench::attach_dvb, &counts);
        break;
      }
    }
    for (const Route& r : routes) sectab_PushPacket(handles[r.slot], st.packet(r.packet));
    for (sectab_handle h : handles) {
      if (h == nullptr) continue;
      // Each handle needs the detach call that matches its attach. Splice and DVB slots both hold
      // demux handles and share the default case.
      switch (g) {
      case Group::pat:
        sectab_DetachPAT(h);
        break;
      case Group::cat:
        sectab_DetachCAT(h);
        break;
      case Group::pmt:
        sectab_DetachPMT(h);
        break;
      default:
        sectab_DetachDemux(h);
        break;
      }
    }
  }
  return counts.all() + splices;
}

namespace {

// A table decoded from a section of the corpus, kept for the whole run, and its generator.
using Generator = std::function<sectab_psi_section_t*()>;

// A std::function must be copyable, which a closure owning a sole-owner pointer is not, so
// ownership moves to a shared pointer with the same deleter.
template <sectab::TableRecord T> std::shared_ptr<T> shared(sectab::Table<T> t) {
  return std::shared_ptr<T>(t.release(), sectab::TableDeleter<T>{});
}

// Decodes the section into a heap record of type T, and returns its generator.
template <sectab::TableRecord T> Generator generator(const Section& s) {
  sectab_psi_section_t* r = record_of(s);
  auto t = sectab::make_table<T>();
  if (r == nullptr || !t) std::abort();
  init_table(*t, *r);
  decode_sections(t.get(), r);
  sectab_DeletePSISections(r);
  std::shared_ptr<T> table = shared(std::move(t));
  const uint8_t table_id = s.bytes[0];
  // Both captures are by value, so the closure keeps the table alive and does not refer to the
  // section.
  return [table, table_id] { return generate(table.get(), table_id); };
}

Generator generator_of(const Section& s) {
  switch (s.type) {
  case Type::pat:
    return generator<sectab_pat_t>(s);
  case Type::cat:
    return generator<sectab_cat_t>(s);
  case Type::pmt:
    return generator<sectab_pmt_t>(s);
  case Type::nit:
    return generator<sectab_nit_t>(s);
  case Type::sdt:
    return generator<sectab_sdt_t>(s);
  case Type::bat:
    return generator<sectab_bat_t>(s);
  case Type::tdt:
  case Type::tot:
    return generator<sectab_tot_t>(s);
  case Type::sis:
    return generator<sectab_sis_t>(s);
  case Type::eit:
    break; // the library generates no EIT
  }
  // An empty function tests false, and sectab_generation leaves that section out.
  return {};
}

} // namespace

// Builds two workloads over the same decoded tables, with one pass per type in the order of
// kAllTypes. Decoding happens here, outside the passes.
std::vector<Workload> sectab_generation(const std::array<SectionSet, kTypes>& sets) {
  Workload gen{"sectab G5 generate", {}, {}, {}};
  Workload packets{"sectab G5 generate+packetize", {}, {}, {}};
  for (Type type : kAllTypes) {
    const SectionSet& set = sets[index_of(type)];
    auto gens = std::make_shared<std::vector<Generator>>();
    uint16_t pid = 0;
    for (const Section* s : set) {
      if (Generator g = generator_of(*s)) gens->push_back(std::move(g));
      // The PID of the type's last section serves for all its packets.
      pid = s->pid;
    }
    if (gens->empty()) {
      // A type without generators still gets an empty pass and zero counts, so that the lists stay
      // aligned with kAllTypes.
      gen.passes.emplace_back();
      packets.passes.emplace_back();
      gen.tables.push_back(0);
      packets.tables.push_back(0);
      gen.packets.push_back(0);
      packets.packets.push_back(0);
      continue;
    }
    gen.passes.emplace_back([gens] {
      uint64_t sum = 0;
      for (const Generator& g : *gens) {
        const sectab::Sections chain(g());
        for (const sectab_psi_section_t& s : sectab::sections(chain)) sum += sectab::Packetizer::wire_size(s);
      }
      return sum;
    });
    auto out = std::make_shared<std::vector<uint8_t>>();
    // Room for 348 packets of 188 bytes; clear() keeps the capacity, so a chain within that size
    // causes no allocation during a pass.
    out->reserve(64 * 1024);
    const auto packetize = [gens, out, pid] {
      // A new packetizer for each pass, so that each one starts from the same state.
      sectab::Packetizer packetizer;
      uint64_t sent = 0;
      for (const Generator& g : *gens) {
        const sectab::Sections chain(g());
        packetizer.put_chain(pid, chain.get(), *out);
        sent += out->size() / sectab::kPacketSize;
        out->clear();
      }
      return sent;
    };
    // One pass is run now to learn how many packets it makes; the tables do not change between
    // passes, so the count holds for later ones.
    const uint64_t per_pass = packetize();
    packets.passes.emplace_back(packetize);
    gen.tables.push_back(gens->size());
    packets.tables.push_back(gens->size());
    gen.packets.push_back(0);
    packets.packets.push_back(per_pass);
  }
  return {gen, packets};
}

} // namespace sidebyside
