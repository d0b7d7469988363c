// Transport stream packets for tests: one packet written by hand (PacketBuilder), section bytes cut
// into packets (Packetizer), and the push of a run of packets into a decoder handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sectab.h"
#include "support/section_builder.hpp"

namespace sectab::test {

constexpr size_t kTsPacketSize = 188;

// One 188-byte packet. Defaults: sync byte 0x47, no error/priority bits, payload_unit_start 0,
// continuity_counter 0, payload only (adaptation_field_control 01). The bytes after the header,
// adaptation field and pointer_field are the payload given, then 0xFF up to byte 188; a payload
// that does not fit is cut at byte 188 and fails the test.
class PacketBuilder {
 public:
  explicit PacketBuilder(uint16_t pid) : pid_(pid) {}

  PacketBuilder& sync(uint8_t v) { sync_ = v; return *this; }
  PacketBuilder& unit_start(bool v = true) { unit_start_ = v; return *this; }
  PacketBuilder& cc(uint8_t v) { cc_ = v; return *this; }  // low 4 bits are written
  // Adds an adaptation field: adaptation_field_length `length`, then (when length > 0) a flags byte
  // 0x00 and 0xFF stuffing. adaptation_field_control becomes 11 (or 10 with no_payload()).
  PacketBuilder& adaptation(uint8_t length) { af_length_ = length; has_af_ = true; return *this; }
  // Clears the payload flag: adaptation_field_control 10 (an adaptation field of the rest of the
  // packet is added when none was set), 00 with reserved_control().
  PacketBuilder& no_payload() { payload_flag_ = false; return *this; }
  // Writes adaptation_field_control 00 (reserved): neither payload nor adaptation field.
  PacketBuilder& reserved_control() { reserved_ = true; return *this; }
  // Sets payload_unit_start and writes this pointer_field as the first payload byte.
  PacketBuilder& pointer(uint8_t v) { pointer_ = v; has_pointer_ = true; unit_start_ = true; return *this; }
  PacketBuilder& payload(const Bytes& v) { payload_.insert(payload_.end(), v.begin(), v.end()); return *this; }

  Bytes bytes() const;

 private:
  uint16_t pid_;
  uint8_t sync_ = 0x47;
  bool unit_start_ = false;
  uint8_t cc_ = 0;
  bool has_af_ = false;
  uint8_t af_length_ = 0;
  bool payload_flag_ = true;
  bool reserved_ = false;
  bool has_pointer_ = false;
  uint8_t pointer_ = 0;
  Bytes payload_;
};

// Cuts sections into the packets of one PID, continuing its continuity counter from call to call.
//  - packed (default): the sections follow each other without a gap; a packet in which a section
//    starts has payload_unit_start 1 and a pointer_field to the first section starting in it; the
//    last packet is filled with 0xFF.
//  - each_in_new_packet: every section starts a packet of its own (pointer_field 0).
//  - adaptation(length): every packet carries an adaptation field of that length.
class Packetizer {
 public:
  explicit Packetizer(uint16_t pid, uint8_t first_cc = 0) : pid_(pid), cc_(first_cc) {}

  Packetizer& each_in_new_packet(bool v = true) { separate_ = v; return *this; }
  Packetizer& adaptation(uint8_t length) { af_length_ = length; has_af_ = true; return *this; }

  Bytes packetize(const std::vector<Bytes>& sections);
  Bytes packetize(const Bytes& section) { return packetize(std::vector<Bytes>{section}); }

  // The continuity_counter the next packet gets.
  uint8_t next_cc() const { return cc_; }

 private:
  Bytes run(const Bytes& data, const std::vector<size_t>& starts);

  uint16_t pid_;
  uint8_t cc_;
  bool separate_ = false;
  bool has_af_ = false;
  uint8_t af_length_ = 0;
};

// Pushes every 188-byte packet of `packets` (whose size must be a multiple of 188) into the handle,
// each from a buffer of exactly 188 bytes. Makes no allocation through malloc.
void push_packets(sectab_handle handle, const Bytes& packets);

// The bytes of each section of a library chain (3 + i_length bytes from p_data, CRC_32 included),
// in chain order.
std::vector<Bytes> chain_bytes(const sectab_psi_section_t* chain);

}  // namespace sectab::test
