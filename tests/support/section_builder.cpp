// Section bytes for the tests, with a bit-by-bit CRC-32.
#include "support/section_builder.hpp"

namespace sectab::test {

// Assembles section bytes from the fields a builder holds and computes their CRC bit by bit.
// bytes() writes header and payload first. For the long form append_crc32 then covers what is
// there, so it has to run last.
uint32_t reference_crc32(std::span<const uint8_t> data) {
  uint32_t reg = 0xFFFFFFFF;
  for (uint8_t byte : data) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((byte >> bit) & 1) != 0;
      const bool top = (reg & 0x80000000U) != 0;
      reg <<= 1;
      // Comparing the input bit with the bit shifted out means no zero bits have to follow the
      // data.
      if (in != top) reg ^= 0x04C11DB7U;
    }
  }
  return reg;
}

void append_crc32(Bytes& bytes) {
  // Taken before the loop, because push_back changes the bytes being covered.
  const uint32_t crc = reference_crc32(bytes);
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(crc >> shift));
}

SectionBuilder SectionBuilder::long_form(uint8_t table_id) { return SectionBuilder(table_id, true); }
SectionBuilder SectionBuilder::short_form(uint8_t table_id) { return SectionBuilder(table_id, false); }

Bytes SectionBuilder::bytes() const {
  // A long form with a 1-byte payload gives 5 + 1 + 4 = 10.
  const size_t computed = syntax_ ? 5 + payload_.size() + 4 : payload_.size();
  const size_t length = (length_ ? *length_ : computed) & 0x0FFF;
  Bytes out;
  out.push_back(table_id_);
  out.push_back(static_cast<uint8_t>((syntax_ ? 0x80 : 0) | (private_ ? 0x40 : 0) | 0x30 | (length >> 8)));
  out.push_back(static_cast<uint8_t>(length & 0xFF));
  if (syntax_) {
    out.push_back(static_cast<uint8_t>(extension_ >> 8));
    out.push_back(static_cast<uint8_t>(extension_ & 0xFF));
    out.push_back(static_cast<uint8_t>(0xC0 | ((version_ & 0x1F) << 1) | (current_next_ ? 1 : 0)));
    out.push_back(number_);
    out.push_back(last_number_);
  }
  out.insert(out.end(), payload_.begin(), payload_.end());
  if (syntax_) {
    append_crc32(out);
    // Flipped after the CRC is computed, so the mismatch stays.
    if (corrupt_) out.back() ^= 0x01;
  }
  return out;
}

}  // namespace sectab::test
