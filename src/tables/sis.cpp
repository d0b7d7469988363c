// Splice information section (SCTE 35, 9.2).
#include "tables/sis.h"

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

constexpr uint8_t kSisTableId = 0xFC;
constexpr const char* kGenerator = "SIS generator";
// protocol_version to splice_command_type: bytes 3 to 13 of the section.
constexpr size_t kFixedFields = 11;
constexpr size_t kEncryptionOffset = 1;    // encrypted_packet, encryption_algorithm, pts_adjustment bit 32
constexpr size_t kCommandLengthOffset = 8; // the low half of the byte holding the end of tier
constexpr size_t kLoopLengthSize = 2;
constexpr size_t kEcrcSize = 4;
constexpr uint8_t kEncryptedPacket = 0x80;
// A splice_command_length of 0xFFF (earlier editions of SCTE 35) leaves the command's length to be
// found by parsing the command, which the library does not do: the descriptor loop cannot be found.
constexpr uint16_t kCommandLengthUnknown = 0xFFF;
constexpr size_t kFirstCommandOffset = SectionChain::kShortHeaderSize + kFixedFields;

// What the clear fields of a section say of its layout.
struct Framing {
  bool encrypted;
  uint16_t command_length;
  bool loop_found; // the descriptor loop can be located and read
  size_t needed;   // payload bytes the layout takes at least, CRC_32 included
};

Framing framing_of(const sectab_psi_section_t& s) noexcept {
  ByteReader payload(s.p_payload_start, s.p_payload_end);
  const bool encrypted = (payload.peek(kEncryptionOffset) & kEncryptedPacket) != 0;
  const auto command_length =
      static_cast<uint16_t>((payload.peek(kCommandLengthOffset) & 0x0FU) << 8 | payload.peek(kCommandLengthOffset + 1));
  const bool known = command_length != kCommandLengthUnknown;
  const size_t needed =
      kFixedFields + (known ? command_length + kLoopLengthSize : 0) + (encrypted ? kEcrcSize : 0) + kShortCrcSize;
  return {encrypted, command_length, known && !encrypted, needed};
}

// Fills the fixed fields and appends the descriptors of one section that holds its layout.
void decode_section(sectab_sis_t& sis, const sectab_psi_section_t& s, const Framing& f,
                    DescriptorList& descriptors) noexcept {
  ByteReader payload(s.p_payload_start, s.p_payload_end);
  sis.i_protocol_version = payload.u8();
  const uint8_t encryption = payload.u8();
  sis.b_encrypted_packet = encryption >> 7;
  sis.i_encryption_algorithm = static_cast<uint8_t>((encryption >> 1) & 0x3F);
  sis.i_pts_adjustment = static_cast<uint64_t>(low_bit(encryption)) << 32 | payload.u32();
  sis.cw_index = payload.u8();
  payload.skip(3); // tier and splice_command_length, read into the framing
  sis.i_splice_command_length = f.command_length;
  const uint8_t command_type = payload.u8();
  // From splice_command_type on an encrypted section is ciphertext, which the library cannot read:
  // what it would give is not the section's command type or descriptors.
  sis.i_splice_command_type = f.encrypted ? 0 : command_type;
  sis.i_descriptors_length = 0;
  if (!f.loop_found) return;
  payload.skip(f.command_length); // the command body is not carried
  sis.i_descriptors_length = payload.u16();
  // The loop ends before the CRC_32; one declared to reach into it or beyond is not read.
  ByteReader before_crc = payload.take_exact(payload.remaining() - kShortCrcSize);
  if (sis.i_descriptors_length > before_crc.remaining()) return;
  walk_descriptor_loop(before_crc.take_exact(sis.i_descriptors_length), 2, descriptors);
}

struct SisTraits {
  using Decoder = sectab_sis_decoder_t;
  using Table = sectab_sis_t;
  static constexpr const char* kComponent = "SIS decoder";
  static constexpr const char* kDetachComponent = "SIS Decoder";
  static constexpr const char* kNoSuchDecoder = "No such SIS decoder (table_id == 0x%02x,extension == 0x%02x)\n";
  static constexpr uint8_t kTableId = kSisTableId;
  static constexpr bool kPrivateIndicatorZero = true;
  static constexpr bool kEveryHeaderTest = true;
  static size_t min_payload(const sectab_psi_section_t& s) noexcept { return framing_of(s).needed; }
  static bool accept(const sectab_psi_section_t& s) noexcept {
    // The reassembler tests no CRC_32 of the short form. A splice message is acted on as it
    // stands, so one whose bytes are damaged is not delivered.
    if (!short_crc_holds(kComponent, s)) return false;
    // protocol_version 0 is the only one defined; a section of another is decoded and delivered
    // all the same, with its protocol_version for the client to judge.
    ByteReader payload(s.p_payload_start, s.p_payload_end);
    if (payload.u8() != 0) report(kComponent, "'protocol_version' differs\n");
    return true;
  }
  static void open(Table& t, const sectab_psi_section_t&) noexcept { sectab_InitSIS(&t, 0); }
  static void decode(Table* t, sectab_psi_section_t* s) noexcept { sectab_DecodeSISSections(t, s); }
};

} // namespace

// Short-form sections have no table_id_extension and arrive with 0: the decoder of a table_id is
// registered under (table_id, 0), whatever extension the caller names.
extern "C" SECTAB_API int sectab_AttachSIS(sectab_decoder_t* p_psi_decoder, uint8_t i_table_id, uint16_t,
                                           sectab_sis_callback pf_callback, void* p_cb_data) noexcept {
  return attach_subtable<SisTraits>(p_psi_decoder, i_table_id, 0, sectab_GatherSISSections, sectab_DetachSIS,
                                    [&](sectab_sis_decoder_t& d) {
                                      d.pf_callback = pf_callback;
                                      d.p_cb_data = p_cb_data;
                                      // Each section is delivered as it comes: no record is ever
                                      // kept in these.
                                      d.current_sis = nullptr;
                                      d.p_building_sis = nullptr;
                                      d.b_current_valid = 0;
                                    });
}

extern "C" SECTAB_API void sectab_DetachSIS(sectab_demux_t* p_demux, uint8_t i_table_id, uint16_t) noexcept {
  detach_subtable<SisTraits>(p_demux, i_table_id, 0, sectab_DetachSIS);
}

extern "C" SECTAB_API void sectab_GatherSISSections(sectab_decoder_t* p_psi_decoder, void* p_private_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather_subtable<SisTraits>(p_psi_decoder, p_private_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitSIS(sectab_sis_t* p_sis, uint8_t i_protocol_version) noexcept {
  p_sis->i_protocol_version = i_protocol_version;
  p_sis->b_encrypted_packet = 0;
  p_sis->i_encryption_algorithm = 0;
  p_sis->i_pts_adjustment = 0;
  p_sis->cw_index = 0;
  p_sis->i_splice_command_length = 0;
  p_sis->i_splice_command_type = 0;
  p_sis->i_descriptors_length = 0;
  p_sis->p_first_descriptor = nullptr;
  p_sis->i_ecrc = 0;
}

extern "C" SECTAB_API void sectab_EmptySIS(sectab_sis_t* p_sis) noexcept {
  if (p_sis == nullptr) return; // as free(NULL), nothing to release
  sectab_DeleteDescriptors(p_sis->p_first_descriptor);
  p_sis->p_first_descriptor = nullptr;
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_SISAddDescriptor(sectab_sis_t* p_sis, uint8_t i_tag, uint8_t i_length,
                                                                   const uint8_t* p_data) noexcept {
  return add_descriptor(p_sis->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodeSISSections(sectab_sis_t* p_sis, sectab_psi_section_t* p_section) noexcept {
  DescriptorList descriptors(p_sis->p_first_descriptor);
  for (; p_section != nullptr; p_section = p_section->p_next) {
    const Framing f = framing_of(*p_section);
    if (static_cast<size_t>(p_section->p_payload_end - p_section->p_payload_start) < f.needed) continue;
    decode_section(*p_sis, *p_section, f, descriptors);
  }
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenSISSections(const sectab_sis_t* p_sis) noexcept {
  // Without encryption the library can only write the clear form, which a section flagged as
  // encrypted does not hold.
  if (p_sis->b_encrypted_packet) {
    report(kGenerator, "encrypted sections are not generated\n");
    return nullptr;
  }
  const auto command_length = static_cast<uint16_t>(field<12>(p_sis->i_splice_command_length));
  if (command_length == kCommandLengthUnknown) {
    report(kGenerator, "splice_command_length 0xfff gives no length to write\n");
    return nullptr;
  }
  // The command body, descriptor_loop_length and the CRC_32 must fit in the 1024 bytes.
  const EntryLayout layout{kFirstCommandOffset + command_length + kLoopLengthSize, 0};
  if (layout.first_entry_offset > layout.payload_end) {
    report(kGenerator, "splice command of %u bytes does not fit into a section\n", unsigned{command_length});
    return nullptr;
  }
  SectionChain chain({kSisTableId, false, false, 0, 0, 1});
  if (!chain.open()) return nullptr;
  ByteWriter& w = chain.payload();
  w.u8(p_sis->i_protocol_version);
  w.u8(flag(p_sis->b_encrypted_packet) << 7 | field<6>(p_sis->i_encryption_algorithm) << 1 |
       low_bit(p_sis->i_pts_adjustment >> 32));
  w.u32(field<32>(p_sis->i_pts_adjustment));
  w.u8(p_sis->cw_index);
  w.u24(command_length); // tier, written as 0, then splice_command_length
  w.u8(p_sis->i_splice_command_type);
  // The record carries no command body: zero bytes keep its place.
  w.fill(command_length, 0);
  const ByteWriter::Slot descriptor_loop_length = w.slot16();
  const sectab_descriptor_t* left = write_descriptors(chain, layout, p_sis->p_first_descriptor);
  size_t listed = 0;
  for (const sectab_descriptor_t* d = p_sis->p_first_descriptor; d != nullptr; d = d->p_next)
    listed += descriptor_size(*d);
  // The loop length written is always that of the descriptors written, so the section stays
  // readable whatever the record says.
  if (listed != p_sis->i_descriptors_length)
    report(kGenerator, "descriptor_loop_length (%u) differs from the %zu bytes of the descriptors\n",
           unsigned{p_sis->i_descriptors_length}, listed);
  if (left != nullptr) report(kGenerator, "unable to carry all the descriptors\n");
  // Fewer than 1024 bytes of descriptors: the upper 4 bits of the 16-bit field are 0.
  descriptor_loop_length.set12(chain.offset() - layout.first_entry_offset, 0);
  w.u32(0); // the CRC_32, computed once the header is written
  sectab_psi_section_t* section = chain.release();
  if (section != nullptr) seal_short_crc(*section);
  return section;
}
