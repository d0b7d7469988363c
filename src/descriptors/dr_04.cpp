// Hierarchy descriptor (ISO/IEC 13818-1, 2.6.6 and 2.6.7).
#include "descriptors/dr_04.h"

#include "internal/fixed_length.hpp"

using namespace sectab::detail;

namespace {

// Each of the four body bytes carries one field in its low bits. fill and write go through them in
// the same order, type, layer index, embedded layer, priority, and that order is the wire layout:
// swapping two statements in one of them would exchange fields without any length error.
struct HierarchyCodec : FixedLengthBody<4> {
  using Record = sectab_hierarchy_dr_t;
  static constexpr uint8_t kTag = 0x04;
  // The bits above each field: not kept, written as 1.
  static constexpr uint8_t kAboveType = 0xF0;
  // Shared by the last three bytes, whose fields are all six bits wide.
  static constexpr uint8_t kAboveIndex = 0xC0;

  static void fill(ByteReader& r, Record& rec) noexcept {
    // The mask drops the upper four bits, so 0xF3 and 0x03 both decode to type 3.
    rec.i_h_type = r.u8() & 0x0F;
    rec.i_h_layer_index = r.u8() & 0x3F;
    rec.i_h_embedded_layer = r.u8() & 0x3F;
    rec.i_h_priority = r.u8() & 0x3F;
  }
  static void write(ByteWriter& w, const Record& rec) noexcept {
    w.u8(kAboveType | field<4>(rec.i_h_type));
    // Layer index 5 is written as 0xC5.
    w.u8(kAboveIndex | field<6>(rec.i_h_layer_index));
    w.u8(kAboveIndex | field<6>(rec.i_h_embedded_layer));
    w.u8(kAboveIndex | field<6>(rec.i_h_priority));
  }
};

}  // namespace

extern "C" SECTAB_API sectab_hierarchy_dr_t* sectab_DecodeHierarchyDr(sectab_descriptor_t* p_descriptor) noexcept {
  return decode_descriptor<HierarchyCodec>(p_descriptor);
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_GenHierarchyDr(const sectab_hierarchy_dr_t* p_decoded,
                                                                 int b_duplicate) noexcept {
  return generate_descriptor<HierarchyCodec>(p_decoded, b_duplicate);
}
