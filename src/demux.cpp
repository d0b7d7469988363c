// The subtable demultiplexer: one PID's sections routed by (table_id, table_id_extension).
#include "demux.h"

#include <cstdlib>

#include "internal/demux_list.hpp"
#include "internal/handle.hpp"
#include "internal/heap.hpp"

using namespace sectab::detail;

extern "C" SECTAB_API sectab_handle sectab_AttachDemux(sectab_demux_new_cb_t pf_new_cb, void* p_new_cb_data) noexcept {
  HeapPtr<sectab_decoder_t> handle(heap_new<sectab_decoder_t>());
  if (!handle) return nullptr;
  auto* demux = heap_new<sectab_demux_t>();
  if (demux == nullptr) return nullptr;
  init_handle(*handle, sectab_Demux, demux, kDemuxSectionMaxSize);
  demux->p_decoder = handle.get();
  demux->p_first_subdec = nullptr;
  demux->pf_new_callback = pf_new_cb;
  demux->p_new_cb_data = p_new_cb_data;
  return handle.release();
}

extern "C" SECTAB_API sectab_demux_subdec_t* sectab_demuxGetSubDec(sectab_demux_t* p_demux, uint8_t i_table_id,
                                                                   uint16_t i_extension) noexcept {
  return find_subdec(*p_demux, subtable_id(i_table_id, i_extension));
}

extern "C" SECTAB_API void sectab_Demux(sectab_handle p_decoder, sectab_psi_section_t* p_section) noexcept {
  auto* demux = static_cast<sectab_demux_t*>(p_decoder->p_private_decoder);
  const uint32_t id = subtable_id(p_section->i_table_id, p_section->i_extension);
  sectab_demux_subdec_t* subdec = find_subdec(*demux, id);
  if (subdec == nullptr && demux->pf_new_callback != nullptr) {
    // The client may attach a decoder for this pair (or others) here; the list is read again after.
    demux->pf_new_callback(demux->p_new_cb_data, p_decoder, p_section->i_table_id, p_section->i_extension);
    subdec = find_subdec(*demux, id);
  }
  if (subdec == nullptr) {
    // A subtable the client does not decode. Nothing is remembered: its next section asks again.
    sectab_DeletePSISections(p_section);
    return;
  }
  subdec->pf_callback(demux->p_decoder, subdec->p_cb_data, p_section);
}

extern "C" SECTAB_API void sectab_DetachDemux(sectab_handle h_sectab) noexcept {
  if (h_sectab == nullptr) return;
  auto* demux = static_cast<sectab_demux_t*>(h_sectab->p_private_decoder);
  // From the most recently attached to the oldest. Each entry leaves the list before it is freed, so
  // the detach functions of the entries after it never meet a freed entry while they look
  // themselves up.
  sectab_demux_subdec_t* subdec = demux->p_first_subdec;
  while (subdec != nullptr) {
    sectab_demux_subdec_t* next = subdec->p_next;
    const uint32_t id = subdec->i_id;
    if (subdec->pf_detach != nullptr) {
      subdec->pf_detach(demux, subtable_table_id(id), subtable_extension(id));
    } else {
      unlink_subdec(*demux, subdec);
      std::free(subdec);
    }
    subdec = next;
  }
  std::free(demux);
  sectab_DeletePSISections(h_sectab->p_current_section);
  std::free(h_sectab);
}
