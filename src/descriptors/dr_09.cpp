// Conditional access descriptor (ISO/IEC 13818-1, 2.6.16 and 2.6.17).
#include "descriptors/dr_09.h"

#include "internal/trailing_bytes.hpp"

using namespace sectab::detail;

namespace {

// The body is a 16-bit system id, a 16-bit word with the PID in its low 13 bits, then private
// bytes up to the end. PrivateData handles that tail and also answers both length questions, so
// this struct deals only with the two leading words.
struct CACodec {
  using Record = sectab_ca_dr_t;
  using PrivateData = TrailingBytes<Record, &Record::i_private_length, &Record::i_private_data>;
  static constexpr uint8_t kTag = 0x09;
  static constexpr DecodeOrder kOrder = DecodeOrder::kAllocateThenLength;
  // The three reserved bits above the 13-bit CA_PID.
  static constexpr uint16_t kAbovePid = 0xE000;

  static bool length_ok(std::span<const uint8_t> body) noexcept { return PrivateData::length_ok(body); }
  static void fill(ByteReader& r, Record& rec) noexcept {
    rec.i_ca_system_id = r.u16();
    // The mask removes the reserved bits: 0xE100 becomes PID 0x0100.
    rec.i_ca_pid = r.u16() & 0x1FFF;
    // Comes after both words because the private bytes start where they end.
    PrivateData::read(r, rec);
  }
  static size_t body_length(const Record& rec) noexcept { return PrivateData::body_length(rec); }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u16(rec.i_ca_system_id);
    // PID 0x0100 goes out as 0xE100.
    w.u16(kAbovePid | field<13>(rec.i_ca_pid));
    PrivateData::write(w, rec);
  }
};

}  // namespace

extern "C" SECTAB_API sectab_ca_dr_t* sectab_DecodeCADr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<CACodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenCADr(const sectab_ca_dr_t* p_decoded, int b_duplicate) noexcept {
  return generate_descriptor<CACodec>(p_decoded, b_duplicate);
}
