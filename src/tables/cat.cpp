// Conditional access table (ISO/IEC 13818-1, 2.4.4.6).
#include "tables/cat.h"

#include "internal/byte_reader.hpp"
#include "internal/descriptor_loop.hpp"
#include "internal/gather.hpp"
#include "internal/section_chain.hpp"

using namespace sectab::detail;

namespace {

constexpr uint8_t kCatTableId = 0x01;
// The loop is read while 5 bytes remain (a CA descriptor has at least 4 data bytes): a descriptor
// of 0 to 2 data bytes placed last in a section is therefore not read.
constexpr size_t kCatMinEntry = 5;
constexpr size_t kPayloadEnd = 1020;

struct CatTraits {
  using Decoder = sectab_cat_decoder_t;
  using Table = sectab_cat_t;
  static constexpr const char* kComponent = "CAT decoder";
  static constexpr uint8_t kTableId = kCatTableId;
  static constexpr auto kCurrent = &Decoder::current_cat;
  static constexpr auto kBuilding = &Decoder::p_building_cat;
  // The table_id_extension is reserved in a CAT and never compared.
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      kVersionCheck<Decoder, Table>,
      kLastSectionCheck<Decoder, Table>,
  };
  static void open(Table& t, const Decoder&, const sectab_psi_section_t& s) noexcept {
    sectab_InitCAT(&t, s.i_version, s.b_current_next);
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodeCATSections(t, chain); }
};

} // namespace

extern "C" SECTAB_API sectab_handle sectab_AttachCAT(sectab_cat_callback pf_callback, void* p_cb_data) noexcept {
  return attach_table<CatTraits>(sectab_GatherCATSections, [&](sectab_cat_decoder_t& d) {
    d.pf_callback = pf_callback;
    d.p_cb_data = p_cb_data;
  });
}

extern "C" SECTAB_API void sectab_DetachCAT(sectab_handle h_sectab) noexcept {
  detach_table<CatTraits>(h_sectab);
}

extern "C" SECTAB_API void sectab_GatherCATSections(sectab_decoder_t* p_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather<CatTraits>(p_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitCAT(sectab_cat_t* p_cat, uint8_t i_version, int b_current_next) noexcept {
  p_cat->i_version = i_version;
  p_cat->b_current_next = b_current_next;
  p_cat->p_first_descriptor = nullptr;
}

extern "C" SECTAB_API void sectab_EmptyCAT(sectab_cat_t* p_cat) noexcept {
  if (p_cat == nullptr) return; // as free(NULL), nothing to release
  sectab_DeleteDescriptors(p_cat->p_first_descriptor);
  p_cat->p_first_descriptor = nullptr;
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_CATAddDescriptor(sectab_cat_t* p_cat, uint8_t i_tag, uint8_t i_length,
                                                                   const uint8_t* p_data) noexcept {
  return add_descriptor(p_cat->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodeCATSections(sectab_cat_t* p_cat, sectab_psi_section_t* p_section) noexcept {
  DescriptorList descriptors(p_cat->p_first_descriptor);
  for (; p_section != nullptr; p_section = p_section->p_next)
    walk_descriptor_loop(ByteReader(p_section->p_payload_start, p_section->p_payload_end), kCatMinEntry, descriptors);
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenCATSections(const sectab_cat_t* p_cat) noexcept {
  // Bytes 3 and 4 are reserved in a CAT and sent as zeros.
  SectionChain chain({kCatTableId, true, false, 0x0000, p_cat->i_version, p_cat->b_current_next});
  if (!chain.open()) return nullptr;
  // An empty section holds more than the largest descriptor (257 bytes), so every one is carried.
  for (const sectab_descriptor_t* d = p_cat->p_first_descriptor; d != nullptr; d = d->p_next) {
    if (chain.offset() + descriptor_size(*d) > kPayloadEnd && !chain.open()) return nullptr;
    chain.payload().tagged(d->i_tag, {d->p_data, d->i_length});
  }
  return chain.release();
}
