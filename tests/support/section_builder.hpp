// Builds PSI section bytes for tests, with a CRC-32 computed here bit by bit (independently of the
// library's table), so a test can write any header field, any payload and a good or a broken CRC.
//
//   std::vector<uint8_t> pat = SectionBuilder::long_form(0x00).extension(1).version(3)
//                                  .payload({0x00, 0x01, 0xE1, 0x00}).bytes();
//
// Defaults: long form (section_syntax_indicator 1), private_indicator 0, reserved bits 1,
// table_id_extension 0, version 0, current_next 1, section_number 0, last_section_number 0, no
// payload, section_length computed from the bytes written, a correct CRC_32. The short form has
// no fields after section_length and no CRC_32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sectab::test {

using Bytes = std::vector<uint8_t>;

// MPEG-2 CRC-32 (polynomial 0x04C11DB7, preset 0xFFFFFFFF, no reflection, no final inversion),
// computed one bit at a time.
uint32_t reference_crc32(std::span<const uint8_t> data);

// Appends the 4 CRC_32 bytes of everything in `bytes`.
void append_crc32(Bytes& bytes);

class SectionBuilder {
 public:
  static SectionBuilder long_form(uint8_t table_id);
  static SectionBuilder short_form(uint8_t table_id);

  SectionBuilder& syntax_indicator(bool v) { syntax_ = v; return *this; }
  SectionBuilder& private_indicator(bool v) { private_ = v; return *this; }
  SectionBuilder& extension(uint16_t v) { extension_ = v; return *this; }
  SectionBuilder& version(uint8_t v) { version_ = v; return *this; }  // low 5 bits are written
  SectionBuilder& current_next(bool v) { current_next_ = v; return *this; }
  SectionBuilder& number(uint8_t v) { number_ = v; return *this; }
  SectionBuilder& last_number(uint8_t v) { last_number_ = v; return *this; }
  SectionBuilder& payload(Bytes v) { payload_ = std::move(v); return *this; }
  SectionBuilder& append(std::span<const uint8_t> v) {
    payload_.insert(payload_.end(), v.begin(), v.end());
    return *this;
  }
  // Writes this value (low 12 bits) in section_length instead of the computed one; the bytes
  // produced are unchanged.
  SectionBuilder& section_length(uint16_t v) { length_ = v; return *this; }
  // Flips the low bit of the last CRC_32 byte (long form only).
  SectionBuilder& corrupt_crc(bool v = true) { corrupt_ = v; return *this; }

  // The section: 3 header bytes, for the long form 5 more, the payload, then for the long form the
  // CRC_32 computed over everything before it.
  Bytes bytes() const;

 private:
  explicit SectionBuilder(uint8_t table_id, bool syntax) : table_id_(table_id), syntax_(syntax) {}

  uint8_t table_id_;
  bool syntax_;
  bool private_ = false;
  uint16_t extension_ = 0;
  uint8_t version_ = 0;
  bool current_next_ = true;
  uint8_t number_ = 0;
  uint8_t last_number_ = 0;
  Bytes payload_;
  std::optional<uint16_t> length_;
  bool corrupt_ = false;
};


}  // namespace sectab::test
