// Program association table (ISO/IEC 13818-1, 2.4.4.3).
#include "tables/pat.h"

#include <cstdlib>

#include "internal/byte_reader.hpp"
#include "internal/gather.hpp"
#include "internal/heap.hpp"
#include "internal/section_chain.hpp"

using namespace sectab::detail;

namespace {

// Collects PAT sections into a list of program numbers with their PIDs, and writes such a list
// back as sections. PatTraits configures the shared gather code, which opens a table with
// sectab_InitPAT and fills it with sectab_DecodePATSections. Sections enter through
// sectab_GatherPATSections, installed by sectab_AttachPAT. The generator uses a SectionChain and
// starts a new section whenever the limit of programs per section is reached.
constexpr uint8_t kPatTableId = 0x00;
// A 16-bit program_number, then 3 reserved bits and a 13-bit PID.
constexpr size_t kEntrySize = 4;
// 253 entries of 4 bytes fill a 1024-byte section: 8 header bytes + 253 * 4 + 4 CRC_32 bytes.
constexpr int kMaxProgramsPerSection = 253;

struct PatTraits {
  using Decoder = sectab_pat_decoder_t;
  using Table = sectab_pat_t;
  static constexpr const char* kComponent = "PAT decoder";
  static constexpr uint8_t kTableId = kPatTableId;
  static constexpr auto kCurrent = &Decoder::current_pat;
  static constexpr auto kBuilding = &Decoder::p_building_pat;
  // The decoder is not bound to one transport stream and has no accept() hook, so the
  // transport_stream_id is compared with the table here, next to the version and the numbering.
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      kTsIdCheck<Decoder, Table>,
      kVersionCheck<Decoder, Table>,
      kLastSectionCheck<Decoder, Table>,
  };
  static void open(Table& t, const Decoder&, const sectab_psi_section_t& s) noexcept {
    sectab_InitPAT(&t, s.i_extension, s.i_version, s.b_current_next);
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodePATSections(t, chain); }
};

// Returns an unlinked node, or null when memory runs out. Both users hand the result straight to
// the list code, null included.
sectab_pat_program_t* new_program(uint16_t number, uint16_t pid) noexcept {
  auto* program = heap_new<sectab_pat_program_t>();
  if (program == nullptr) return nullptr;
  program->i_number = number;
  program->i_pid = pid;
  program->p_next = nullptr;
  return program;
}

} // namespace

extern "C" SECTAB_API sectab_handle sectab_AttachPAT(sectab_pat_callback pf_callback, void* p_cb_data) noexcept {
  return attach_table<PatTraits>(sectab_GatherPATSections, [&](sectab_pat_decoder_t& d) {
    d.pf_callback = pf_callback;
    d.p_cb_data = p_cb_data;
  });
}

extern "C" SECTAB_API void sectab_DetachPAT(sectab_handle h_sectab) noexcept {
  detach_table<PatTraits>(h_sectab);
}

extern "C" SECTAB_API void sectab_GatherPATSections(sectab_decoder_t* p_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather<PatTraits>(p_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitPAT(sectab_pat_t* p_pat, uint16_t i_ts_id, uint8_t i_version,
                                          int b_current_next) noexcept {
  p_pat->i_ts_id = i_ts_id;
  p_pat->i_version = i_version;
  p_pat->b_current_next = b_current_next;
  p_pat->p_first_program = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyPAT(sectab_pat_t* p_pat) noexcept {
  if (p_pat == nullptr) return; // as free(NULL), nothing to release
  sectab_pat_program_t* program = p_pat->p_first_program;
  while (program != nullptr) {
    // The link has to be read before the node that holds it is freed.
    sectab_pat_program_t* next = program->p_next;
    std::free(program);
    program = next;
  }
  // With the head cleared, a repeated call finds an empty list and new programs can be added.
  p_pat->p_first_program = nullptr;
}

extern "C" SECTAB_API sectab_pat_program_t* sectab_PATAddProgram(sectab_pat_t* p_pat, uint16_t i_number,
                                                                 uint16_t i_pid) noexcept {
  return append_tail(p_pat->p_first_program, new_program(i_number, i_pid));
}

extern "C" SECTAB_API void sectab_DecodePATSections(sectab_pat_t* p_pat, sectab_psi_section_t* p_section) noexcept {
  // One cursor serves the whole chain, so programs are appended in chain order behind those
  // already in the table.
  TailCursor<sectab_pat_program_t> programs(p_pat->p_first_program);
  for (; p_section != nullptr; p_section = p_section->p_next) {
    ByteReader payload(p_section->p_payload_start, p_section->p_payload_end);
    // Only complete entries: 1 to 3 trailing bytes are not completed with the CRC_32 behind them.
    while (payload.remaining() >= kEntrySize) {
      const uint16_t number = payload.u16();
      // The mask drops the 3 reserved bits: bytes E1 00 read as 0xE100 and give PID 0x0100.
      const auto pid = static_cast<uint16_t>(payload.u16() & 0x1FFF);
      programs.append(new_program(number, pid)); // a program that cannot be allocated is skipped
    }
  }
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenPATSections(const sectab_pat_t* p_pat, int i_max_pps) noexcept {
  if (i_max_pps <= 0 || i_max_pps > kMaxProgramsPerSection) i_max_pps = kMaxProgramsPerSection;
  SectionChain chain({kPatTableId, true, false, p_pat->i_ts_id, p_pat->i_version, p_pat->b_current_next});
  // Opened before the loop, so a table without programs still yields one section.
  if (!chain.open()) return nullptr;
  int count = 0;
  // Each program becomes 4 bytes: number 1 with PID 0x0100 is written as 0x0001E100.
  for (const sectab_pat_program_t* p = p_pat->p_first_program; p != nullptr; p = p->p_next) {
    // The count includes the program about to be written. At a limit of 253 the 254th program
    // opens the next section and is its first, hence the reset to 1; 300 programs give sections of
    // 253 and 47.
    if (++count > i_max_pps) {
      if (!chain.open()) return nullptr;
      count = 1;
    }
    // program_number, 3 reserved bits and the PID: one 32-bit field, one bounds check.
    chain.payload().u32(uint64_t{p->i_number} << 16 | 0xE000 | field<13>(p->i_pid));
  }
  return chain.release();
}
