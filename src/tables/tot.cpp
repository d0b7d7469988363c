// Time and date table and time offset table (ETSI EN 300 468, 5.2.5 and 5.2.6).
#include "tables/tot.h"

#include <cstddef>
#include <cstdint>

#include "internal/byte_reader.hpp"
#include "internal/byte_writer.hpp"
#include "internal/descriptor_loop.hpp"
#include "internal/diag.hpp"
#include "internal/entry_placement.hpp"
#include "internal/section_chain.hpp"
#include "internal/short_crc.hpp"
#include "internal/subtable.hpp"

using namespace sectab::detail;

namespace {

constexpr uint8_t kTdtTableId = 0x70;
constexpr uint8_t kTotTableId = 0x73;
// UTC_time: 16 bits of Modified Julian Date, then six BCD digits.
constexpr size_t kUtcTimeSize = 5;
constexpr uint16_t kTdtSectionLength = kUtcTimeSize;
constexpr size_t kLoopLengthSize = 2;
// The loop is read while 5 bytes of it remain (a local time offset descriptor has 13 data bytes per
// region): a descriptor of 0 to 2 data bytes placed last in the loop is therefore not read.
constexpr size_t kTotMinEntry = 5;
// A TDT is exactly its 8 bytes; a TOT may fill a section of the demultiplexer's 4096 bytes, its
// descriptors following UTC_time and descriptors_loop_length and ending before the CRC_32.
constexpr size_t kTdtSectionSize = SectionChain::kShortHeaderSize + kUtcTimeSize;
constexpr size_t kTotSectionSize = 4096;
constexpr EntryLayout kTotLayout{kTdtSectionSize + kLoopLengthSize, 0, kTotSectionSize - kShortCrcSize};

uint64_t utc_time_of(const sectab_psi_section_t& s) noexcept {
  ByteReader payload(s.p_payload_start, s.p_payload_end);
  return payload.u40();
}

struct TotTraits {
  using Decoder = sectab_tot_decoder_t;
  using Table = sectab_tot_t;
  static constexpr const char* kComponent = "TDT/TOT decoder";
  static constexpr const char* kDetachComponent = "TDT/TOT Decoder";
  static constexpr const char* kNoSuchDecoder = "No such TDT/TOT decoder (table_id == 0x%02x,extension == 0x%02x)\n";
  static bool table_id_ok(uint8_t id) noexcept { return id == kTdtTableId || id == kTotTableId; }
  // Both tables open with UTC_time, which every record is made with: a section too short for it
  // has no table to deliver.
  static size_t min_payload(const sectab_psi_section_t&) noexcept { return kUtcTimeSize; }
  static void open(Table& t, const sectab_psi_section_t& s) noexcept { sectab_InitTOT(&t, utc_time_of(s)); }
  static void decode(Table* t, sectab_psi_section_t* s) noexcept { sectab_DecodeTOTSections(t, s); }
};

} // namespace

// Short-form sections have no table_id_extension and arrive with 0: the decoder of a table_id is
// registered under (table_id, 0), whatever extension the caller names.
extern "C" SECTAB_API int sectab_AttachTOT(sectab_decoder_t* p_psi_decoder, uint8_t i_table_id, uint16_t,
                                           sectab_tot_callback pf_callback, void* p_cb_data) noexcept {
  return attach_subtable<TotTraits>(p_psi_decoder, i_table_id, 0, sectab_GatherTOTSections, sectab_DetachTOT,
                                    [&](sectab_tot_decoder_t& d) {
                                      d.pf_callback = pf_callback;
                                      d.p_cb_data = p_cb_data;
                                    });
}

extern "C" SECTAB_API void sectab_DetachTOT(sectab_demux_t* p_demux, uint8_t i_table_id, uint16_t) noexcept {
  detach_subtable<TotTraits>(p_demux, i_table_id, 0, sectab_DetachTOT);
}

extern "C" SECTAB_API void sectab_GatherTOTSections(sectab_decoder_t* p_decoder, void* p_private_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather_subtable<TotTraits>(p_decoder, p_private_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitTOT(sectab_tot_t* p_tot, uint64_t i_utc_time) noexcept {
  p_tot->i_utc_time = i_utc_time;
  p_tot->p_first_descriptor = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyTOT(sectab_tot_t* p_tot) noexcept {
  if (p_tot == nullptr) return; // as free(NULL), nothing to release
  sectab_DeleteDescriptors(p_tot->p_first_descriptor);
  p_tot->p_first_descriptor = nullptr;
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_TOTAddDescriptor(sectab_tot_t* p_tot, uint8_t i_tag, uint8_t i_length,
                                                                   const uint8_t* p_data) noexcept {
  return add_descriptor(p_tot->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API int sectab_ValidTOTSection(sectab_psi_section_t* p_section) noexcept {
  if (p_section == nullptr) return 0;
  if (p_section->i_table_id == kTotTableId) return short_crc_holds(TotTraits::kComponent, *p_section) ? 1 : 0;
  if (p_section->i_length == kTdtSectionLength) return 1;
  report(TotTraits::kComponent, "TDT has an invalid payload size (%d bytes) !!!\n", p_section->i_length);
  return 0;
}

extern "C" SECTAB_API void sectab_DecodeTOTSections(sectab_tot_t* p_tot, sectab_psi_section_t* p_section) noexcept {
  if (p_section == nullptr || !sectab_ValidTOTSection(p_section)) return;
  ByteReader payload(p_section->p_payload_start, p_section->p_payload_end);
  if (payload.remaining() < kUtcTimeSize) return;
  p_tot->i_utc_time = payload.u40();
  if (p_section->i_table_id != kTotTableId) return;
  // The loop ends where descriptors_loop_length says, but never past the CRC_32: a descriptor is
  // taken only when it ends inside the loop, so the CRC_32 bytes never become descriptor data.
  const size_t remaining = payload.remaining();
  ByteReader body = payload.take_exact(remaining > kShortCrcSize ? remaining - kShortCrcSize : 0);
  const size_t descriptors_loop_length = body.u16() & 0x0FFFU;
  walk_descriptor_loop(body.take_clamped(descriptors_loop_length), kTotMinEntry,
                       DescriptorList(p_tot->p_first_descriptor));
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenTOTSections(sectab_tot_t* p_tot) noexcept {
  const bool tot = p_tot->p_first_descriptor != nullptr;
  // The reserved_future_use bit after section_syntax_indicator is written as 1.
  SectionChain chain({tot ? kTotTableId : kTdtTableId, false, true, 0, 0, 1}, tot ? kTotSectionSize : kTdtSectionSize);
  if (!chain.open()) return nullptr;
  ByteWriter& w = chain.payload();
  w.u40(field<40>(p_tot->i_utc_time));
  if (!tot) return chain.release();
  const ByteWriter::Slot descriptors_loop_length = w.slot16();
  if (write_descriptors(chain, kTotLayout, p_tot->p_first_descriptor) != nullptr)
    report("TDT/TOT generator", "TOT does not fit into one section as it ought to be !!!\n");
  descriptors_loop_length.set12(chain.offset() - kTotLayout.first_entry_offset, 0xF);
  w.u32(0); // the CRC_32, computed once the header is written
  sectab_psi_section_t* section = chain.release();
  if (section != nullptr) p_tot->i_crc = seal_short_crc(*section);
  return section;
}
