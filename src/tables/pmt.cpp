// Program map table (ISO/IEC 13818-1, 2.4.4.8).
#include "tables/pmt.h"

#include <cstdlib>

#include "internal/byte_reader.hpp"
#include "internal/descriptor_loop.hpp"
#include "internal/diag.hpp"
#include "internal/entry_placement.hpp"
#include "internal/gather.hpp"
#include "internal/heap.hpp"
#include "internal/section_chain.hpp"

using namespace sectab::detail;

namespace {

// Decodes program map sections into program descriptors and a list of elementary streams, and
// generates sections from such a table. PmtTraits plugs the table into the shared gather code:
// accept() keeps the decoder to its own program, open() starts a table and decode() fills it from
// the collected chain. Generation has two phases on one SectionChain: the program descriptors are
// written first, then the streams, starting in the section the first phase left open. Each
// section's program_info_length has to be filled in before the next section is opened.
constexpr uint8_t kPmtTableId = 0x02;
// One byte of stream_type, two holding the PID and two holding ES_info_length; the descriptors
// follow.
constexpr size_t kEsEntrySize = 5;
// Byte arithmetic of a 1024-byte section: 8 header bytes, PCR_PID and program_info_length, the
// payload up to offset 1020 and the 4 CRC_32 bytes.
constexpr size_t kFirstEntryOffset = 12;
// 1024 less the 4 CRC_32 bytes. A fresh section thus has 1020 - 12 = 1008 bytes for descriptors
// and streams.
constexpr size_t kPayloadEnd = 1020;
constexpr EntryLayout kEsLayout{kFirstEntryOffset, kEsEntrySize, kPayloadEnd};

// Reads the first two payload bytes and drops the 3 reserved bits, so E1 00 gives 0x0100.
uint16_t pcr_pid_of(const sectab_psi_section_t& s) noexcept {
  ByteReader payload(s.p_payload_start, s.p_payload_end);
  return static_cast<uint16_t>(payload.u16() & 0x1FFF);
}

struct PmtTraits {
  using Decoder = sectab_pmt_decoder_t;
  using Table = sectab_pmt_t;
  static constexpr const char* kComponent = "PMT decoder";
  static constexpr uint8_t kTableId = kPmtTableId;
  static constexpr auto kCurrent = &Decoder::current_pmt;
  static constexpr auto kBuilding = &Decoder::p_building_pmt;
  // The program number needs no check because accept() filters on it. PCR_PID is not among the
  // checks either, so a section that differs only there is not reported as a changed header.
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      kVersionCheck<Decoder, Table>,
      kLastSectionCheck<Decoder, Table>,
  };
  // Sections of other programs sharing the PID are not this decoder's.
  static bool accept(const Decoder& d, const sectab_psi_section_t& s) noexcept {
    return s.i_extension == d.i_program_number;
  }
  // The PCR_PID of a multi-section table is the one of the section that opened the collection.
  static void open(Table& t, const Decoder& d, const sectab_psi_section_t& s) noexcept {
    sectab_InitPMT(&t, d.i_program_number, s.i_version, s.b_current_next, pcr_pid_of(s));
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodePMTSections(t, chain); }
};

// Returns an unlinked stream without descriptors, or null when memory runs out.
sectab_pmt_es_t* new_es(uint8_t type, uint16_t pid) noexcept {
  auto* es = heap_new<sectab_pmt_es_t>();
  if (es == nullptr) return nullptr;
  es->i_type = type;
  es->i_pid = pid;
  es->p_first_descriptor = nullptr;
  es->p_next = nullptr;
  return es;
}

} // namespace

extern "C" SECTAB_API sectab_handle sectab_AttachPMT(uint16_t i_program_number, sectab_pmt_callback pf_callback,
                                                     void* p_cb_data) noexcept {
  return attach_table<PmtTraits>(sectab_GatherPMTSections, [&](sectab_pmt_decoder_t& d) {
    // accept() compares sections with this number and open() copies it into the table.
    d.i_program_number = i_program_number;
    d.pf_callback = pf_callback;
    d.p_cb_data = p_cb_data;
  });
}

extern "C" SECTAB_API void sectab_DetachPMT(sectab_handle h_sectab) noexcept {
  detach_table<PmtTraits>(h_sectab);
}

extern "C" SECTAB_API void sectab_GatherPMTSections(sectab_decoder_t* p_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather<PmtTraits>(p_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitPMT(sectab_pmt_t* p_pmt, uint16_t i_program_number, uint8_t i_version,
                                          int b_current_next, uint16_t i_pcr_pid) noexcept {
  p_pmt->i_program_number = i_program_number;
  p_pmt->i_version = i_version;
  p_pmt->b_current_next = b_current_next;
  p_pmt->i_pcr_pid = i_pcr_pid;
  // Both heads start null because the add functions and the decoder append to them and
  // sectab_EmptyPMT releases them.
  p_pmt->p_first_descriptor = nullptr;
  p_pmt->p_first_es = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyPMT(sectab_pmt_t* p_pmt) noexcept {
  if (p_pmt == nullptr) return; // as free(NULL), nothing to release
  sectab_DeleteDescriptors(p_pmt->p_first_descriptor);
  // Cleared so that a second call does not release the same descriptors again.
  p_pmt->p_first_descriptor = nullptr;
  delete_entries(p_pmt->p_first_es);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_PMTAddDescriptor(sectab_pmt_t* p_pmt, uint8_t i_tag, uint8_t i_length,
                                                                   const uint8_t* p_data) noexcept {
  return add_descriptor(p_pmt->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API sectab_pmt_es_t* sectab_PMTAddES(sectab_pmt_t* p_pmt, uint8_t i_type, uint16_t i_pid) noexcept {
  return append_tail(p_pmt->p_first_es, new_es(i_type, i_pid));
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_PMTESAddDescriptor(sectab_pmt_es_t* p_es, uint8_t i_tag,
                                                                     uint8_t i_length, const uint8_t* p_data) noexcept {
  return add_descriptor(p_es->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodePMTSections(sectab_pmt_t* p_pmt, sectab_psi_section_t* p_section) noexcept {
  // Both lists are set up outside the section loop, so descriptors and streams from later sections
  // follow those of earlier ones.
  DescriptorList descriptors(p_pmt->p_first_descriptor);
  TailCursor<sectab_pmt_es_t> streams(p_pmt->p_first_es);
  for (; p_section != nullptr; p_section = p_section->p_next) {
    ByteReader payload(p_section->p_payload_start, p_section->p_payload_end);
    // The two bytes must still be passed over, or the next read would take PCR_PID for the length.
    payload.skip(2); // PCR_PID, taken from the section that opened the table
    // The low 12 bits are the length in bytes: F0 06 means 6.
    const size_t program_info_length = payload.u16() & 0x0FFF;
    // The program loop ends at its declared length, or at the payload end if that comes first;
    // the streams start at that computed end whatever the walk met.
    walk_descriptor_loop(payload.take_clamped(program_info_length), 2, descriptors);
    // Fewer than 5 bytes left cannot hold a stream entry and are ignored.
    while (payload.remaining() >= kEsEntrySize) {
      const uint8_t type = payload.u8();
      const auto pid = static_cast<uint16_t>(payload.u16() & 0x1FFF);
      const size_t es_info_length = payload.u16() & 0x0FFF;
      // A stream that cannot be allocated is skipped with its descriptors.
      sectab_pmt_es_t* es = streams.append(new_es(type, pid));
      // The walk is made even when es is null, so that the next stream is read from behind this
      // one's descriptors. The break ends this section only; the outer loop goes on with the next
      // one. With a declared length of 20 and 12 bytes left, the loop is cut at 12 and no further
      // stream is read here.
      if (!walk_entry_descriptors(payload, es_info_length, LoopOverrun::kCut, es)) break;
    }
  }
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenPMTSections(const sectab_pmt_t* p_pmt) noexcept {
  SectionChain chain({kPmtTableId, true, false, p_pmt->i_program_number, p_pmt->i_version, p_pmt->b_current_next});
  // Refers to the length field of the section now open; opening another section replaces it.
  ByteWriter::Slot program_info_length;
  // Every section repeats the PCR_PID and carries its own program_info_length.
  auto open_section = [&]() -> bool {
    if (!chain.open()) return false;
    chain.payload().u16(0xE000 | field<13>(p_pmt->i_pcr_pid));
    // The length is unknown until the descriptors have been written, so its place is reserved
    // here.
    program_info_length = chain.payload().slot16();
    return true;
  };
  // The descriptors start at offset 12, so a section written up to offset 28 gets a length of 16.
  // This must run before open_section(), which redirects the slot to the new section.
  auto close_program_info = [&] { program_info_length.set12(chain.offset() - kFirstEntryOffset, 0xF); };

  if (!open_section()) return nullptr;
  for (const sectab_descriptor_t* d = p_pmt->p_first_descriptor; d != nullptr; d = d->p_next) {
    // A descriptor may end exactly at 1020. From offset 1000, one with 18 data bytes takes 20 and
    // stays, while one with 19 moves to a new section. One new section is enough, since a
    // descriptor has at most 2 + 255 = 257 bytes and a fresh section has room for 1008.
    if (chain.offset() + descriptor_size(*d) > kPayloadEnd) {
      close_program_info();
      if (!open_section()) return nullptr;
    }
    chain.payload().tagged(d->i_tag, {d->p_data, d->i_length});
  }
  // Completes the last section of this phase; without program descriptors the offset is still 12
  // and the length becomes 0.
  close_program_info();

  // A section opened for a stream carries no program descriptor.
  auto open_es_section = [&]() -> bool {
    if (!open_section()) return false;
    // The length is final at once, so close_program_info() is not called for these sections.
    program_info_length.set12(0, 0xF);
    return true;
  };
  for (const sectab_pmt_es_t* es = p_pmt->p_first_es; es != nullptr; es = es->p_next) {
    // Writes the first 3 of the 5 entry bytes; ES_info_length is left to write_entry, which places
    // the descriptors.
    auto head = [es](ByteWriter& w) {
      w.u8(es->i_type);
      w.u16(0xE000 | field<13>(es->i_pid));
    };
    // Reset for each stream, so a diagnostic concerns that stream alone.
    const sectab_descriptor_t* left = nullptr;
    if (!write_entry(chain, kEsLayout, es->p_first_descriptor, 0xF, head, open_es_section, left)) return nullptr;
    // Leftover descriptors do not stop generation: the loop goes on with the next stream and the
    // chain is still returned.
    if (left != nullptr) report("PMT generator", "unable to carry all the ES descriptors\n");
  }
  // Hands the finished chain to the caller, who then owns it.
  return chain.release();
}
