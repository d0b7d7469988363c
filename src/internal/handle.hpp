// The decoder handle as every Attach function sets it up.
#pragma once

#include <cstdint>

#include "../sectab.h"

namespace sectab::detail {

// Section buffers of the PAT, PMT and CAT decoders, and of a demultiplexer (any DVB table).
constexpr int32_t kPsiSectionMaxSize = 1024;
constexpr int32_t kDemuxSectionMaxSize = 4096;

// Ready for its first packet: no section under reassembly, and a continuity state that takes the
// first packet as a discontinuity, so that whatever it receives starts a clean collection.
inline void init_handle(sectab_decoder_t& h, sectab_callback callback, void* private_decoder,
                        int32_t section_max_size) noexcept {
  h.pf_callback = callback;
  h.p_private_decoder = private_decoder;
  h.i_section_max_size = section_max_size;
  h.i_continuity_counter = 31;
  h.b_discontinuity = 1;
  h.p_current_section = nullptr;
}

} // namespace sectab::detail
