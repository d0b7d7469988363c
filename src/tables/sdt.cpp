// Service description table (ETSI EN 300 468, 5.2.3).
#include "tables/sdt.h"

#include <cstdlib>

#include "internal/byte_reader.hpp"
#include "internal/descriptor_loop.hpp"
#include "internal/diag.hpp"
#include "internal/entry_placement.hpp"
#include "internal/heap.hpp"
#include "internal/section_chain.hpp"
#include "internal/subtable.hpp"

using namespace sectab::detail;

namespace {

// Converts between SDT sections and a linked list of services, each with its own descriptor list.
// On the receiving side, attach, detach and gather hand over to shared subtable templates, which
// SdtTraits adapts to this table: its open step sets up a table from a section's header and its
// decode step appends the services of a section chain. On the sending side, sectab_GenSDTSections
// walks the same list and writes entries into a SectionChain. A table must be initialised before
// services are added or decoded into it, because those steps extend whatever list it already has.
constexpr uint8_t kSdtActualTableId = 0x42;
// original_network_id and reserved_future_use.
constexpr size_t kFixedPayload = 3;
// Two bytes of service_id, one of EIT flags, and two shared by running_status, free_CA_mode and
// descriptors_loop_length.
constexpr size_t kServiceEntrySize = 5;
// Byte arithmetic of a 1024-byte section: 8 header bytes and the 3 fixed payload bytes before the
// first service.
constexpr EntryLayout kLayout{SectionChain::kLongHeaderSize + kFixedPayload, kServiceEntrySize};

// Reads the first two payload bytes without a length test of its own, so the section must carry at
// least those.
uint16_t network_id_of(const sectab_psi_section_t& s) noexcept {
  ByteReader payload(s.p_payload_start, s.p_payload_end);
  return payload.u16();
}

struct SdtTraits {
  using Decoder = sectab_sdt_decoder_t;
  using Table = sectab_sdt_t;
  static constexpr const char* kComponent = "SDT decoder";
  static constexpr const char* kDetachComponent = "SDT Decoder";
  static constexpr const char* kNoSuchDecoder = "No such SDT decoder (table_id == 0x%02x,extension == 0x%02x)\n";
  static constexpr size_t kMinPayload = kFixedPayload;
  // Pointers to members give the shared templates access to fields whose names differ from table
  // to table; the current table is held by value, the one being built by pointer.
  static constexpr auto kCurrent = &Decoder::current_sdt;
  static constexpr auto kBuilding = &Decoder::p_building_sdt;
  // original_network_id is not among these checks, so they do not notice a section that differs
  // only there.
  static constexpr HeaderCheck<Decoder, Table> kChecks[] = {
      kTsIdCheck<Decoder, Table>,
      kVersionCheck<Decoder, Table>,
      kLastSectionCheck<Decoder, Table>,
  };
  // The original_network_id of a multi-section table is the one of the section that opened it.
  static void open(Table& t, const Decoder&, const sectab_psi_section_t& s) noexcept {
    sectab_InitSDT(&t, s.i_extension, s.i_version, s.b_current_next, network_id_of(s));
  }
  static void decode(Table* t, sectab_psi_section_t* chain) noexcept { sectab_DecodeSDTSections(t, chain); }
};

// Returns null when the allocation fails. Both pointers are cleared because list walks stop at
// null; i_descriptors_length is left unset.
sectab_sdt_service_t* new_service(uint16_t service_id, int eit_schedule, int eit_present, uint8_t running_status,
                                  int free_ca) noexcept {
  auto* service = heap_new<sectab_sdt_service_t>();
  if (service == nullptr) return nullptr;
  service->i_service_id = service_id;
  service->b_eit_schedule = eit_schedule;
  service->b_eit_present = eit_present;
  service->i_running_status = running_status;
  service->b_free_ca = free_ca;
  service->p_first_descriptor = nullptr;
  service->p_next = nullptr;
  return service;
}

} // namespace

extern "C" SECTAB_API int sectab_AttachSDT(sectab_decoder_t* p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                           sectab_sdt_callback pf_callback, void* p_cb_data) noexcept {
  return attach_subtable<SdtTraits>(p_psi_decoder, i_table_id, i_extension, sectab_GatherSDTSections, sectab_DetachSDT,
                                    [&](sectab_sdt_decoder_t& d) {
                                      // The lambda captures the parameters by reference, so it is
                                      // valid only while this call runs.
                                      d.pf_callback = pf_callback;
                                      d.p_cb_data = p_cb_data;
                                    });
}

extern "C" SECTAB_API void sectab_DetachSDT(sectab_demux_t* p_demux, uint8_t i_table_id,
                                            uint16_t i_extension) noexcept {
  detach_subtable<SdtTraits>(p_demux, i_table_id, i_extension, sectab_DetachSDT);
}

extern "C" SECTAB_API void sectab_GatherSDTSections(sectab_decoder_t* p_psi_decoder, void* p_private_decoder,
                                                    sectab_psi_section_t* p_section) noexcept {
  gather_subtable<SdtTraits>(p_psi_decoder, p_private_decoder, p_section);
}

extern "C" SECTAB_API void sectab_InitSDT(sectab_sdt_t* p_sdt, uint16_t i_ts_id, uint8_t i_version, int b_current_next,
                                          uint16_t i_network_id) noexcept {
  // Every field is assigned, so the record may start as uninitialised memory.
  p_sdt->i_ts_id = i_ts_id;
  p_sdt->i_version = i_version;
  p_sdt->b_current_next = b_current_next;
  p_sdt->i_network_id = i_network_id;
  p_sdt->p_first_service = nullptr;
}

extern "C" SECTAB_API void sectab_EmptySDT(sectab_sdt_t* p_sdt) noexcept {
  if (p_sdt == nullptr) return; // as free(NULL), nothing to release
  delete_entries(p_sdt->p_first_service);
}

extern "C" SECTAB_API sectab_sdt_service_t* sectab_SDTAddService(sectab_sdt_t* p_sdt, uint16_t i_service_id,
                                                                 int b_eit_schedule, int b_eit_present,
                                                                 uint8_t i_running_status, int b_free_ca) noexcept {
  // The new service is passed on untested, so a failed allocation reaches append_tail as null.
  return append_tail(p_sdt->p_first_service,
                     new_service(i_service_id, b_eit_schedule, b_eit_present, i_running_status, b_free_ca));
}

extern "C" SECTAB_API sectab_descriptor_t* sectab_SDTServiceAddDescriptor(sectab_sdt_service_t* p_service,
                                                                          uint8_t i_tag, uint8_t i_length,
                                                                          const uint8_t* p_data) noexcept {
  return add_descriptor(p_service->p_first_descriptor, i_tag, i_length, p_data);
}

extern "C" SECTAB_API void sectab_DecodeSDTSections(sectab_sdt_t* p_sdt, sectab_psi_section_t* p_section) noexcept {
  // One cursor serves the whole chain, so services follow any already listed and keep section
  // order.
  TailCursor<sectab_sdt_service_t> services(p_sdt->p_first_service);
  for (; p_section != nullptr; p_section = p_section->p_next) {
    ByteReader payload(p_section->p_payload_start, p_section->p_payload_end);
    // Every section repeats the fixed bytes; the network id was already taken when the table was
    // opened.
    payload.skip(kFixedPayload);
    // A tail of fewer than five bytes cannot hold an entry and is ignored.
    while (payload.remaining() >= kServiceEntrySize) {
      const uint16_t service_id = payload.u16();
      const uint8_t flags = payload.u8();
      const uint16_t status_and_length = payload.u16();
      // For example, 0x9015 gives running_status 4, free_ca 1 and a descriptor loop of 0x015, or
      // 21 bytes.
      const auto running_status = static_cast<uint8_t>(status_and_length >> 13);
      const int free_ca = (status_and_length >> 12) & 1;
      const size_t descriptors_loop_length = status_and_length & 0x0FFF;
      // A service that cannot be allocated is skipped with its descriptors.
      sectab_sdt_service_t* service =
          services.append(new_service(service_id, (flags >> 1) & 1, flags & 1, running_status, free_ca));
      // A loop running past the payload leaves the service without descriptors and ends the
      // section: nothing after it can be told apart from the bytes of that loop.
      if (!walk_entry_descriptors(payload, descriptors_loop_length, LoopOverrun::kAbandon, service)) break;
    }
  }
}

extern "C" SECTAB_API sectab_psi_section_t* sectab_GenSDTSections(const sectab_sdt_t* p_sdt) noexcept {
  // The reserved_future_use bit after section_syntax_indicator is written as 1.
  SectionChain chain({kSdtActualTableId, true, true, p_sdt->i_ts_id, p_sdt->i_version, p_sdt->b_current_next});
  // Also passed to write_entry, so a section started partway through the list gets the same three
  // leading bytes that kLayout counts before the first service.
  auto open_section = [&]() -> bool {
    if (!chain.open()) return false;
    chain.payload().u16(p_sdt->i_network_id);
    chain.payload().u8(0xFF); // reserved_future_use
    return true;
  };
  // Opening before the loop means a table without services still yields one section, holding just
  // the fixed payload.
  if (!open_section()) return nullptr;
  for (const sectab_sdt_service_t* s = p_sdt->p_first_service; s != nullptr; s = s->p_next) {
    // Writes the first three of the five entry bytes. The other two combine the status bits with
    // the loop length, so the status goes to write_entry separately: running_status 4 with
    // free_CA_mode 1 gives 4 << 1 | 1 = 9 for the upper four bits.
    auto head = [s](ByteWriter& w) {
      w.u16(s->i_service_id);
      // 0xFC sets the six reserved bits; schedule 1 and present 0 give 0xFE, which the decoder
      // reads back from bits 1 and 0.
      w.u8(0xFC | flag(s->b_eit_schedule) << 1 | flag(s->b_eit_present));
    };
    // running_status keeps its low 3 bits, free_CA_mode its low bit, above descriptors_loop_length.
    const auto status =
        static_cast<uint8_t>(field<3>(s->i_running_status) << 1 | low_bit(static_cast<uint64_t>(s->b_free_ca)));
    const sectab_descriptor_t* left = nullptr;
    // Failure here drops the whole table, so the caller never gets a partial chain. Descriptors
    // left over are not a failure: they are reported and the next service follows.
    if (!write_entry(chain, kLayout, s->p_first_descriptor, status, head, open_section, left)) return nullptr;
    if (left != nullptr) report("SDT generator", "unable to carry all the descriptors\n");
  }
  return chain.release();
}
