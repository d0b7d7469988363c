/* Decoder handles and the reassembly of PSI sections from 188-byte transport stream packets. */
#ifndef SECTAB_SECTAB_H
#define SECTAB_SECTAB_H

#include <stdint.h>

#include "api.h"
#include "psi.h"

SECTAB_BEGIN_DECLS

struct sectab_decoder_s;

/* Section callback of a decoder: receives the very handle that was pushed and one complete, checked
 * section, which it owns from then on (it stores it or releases it with sectab_DeletePSISections). */
typedef void (*sectab_callback)(struct sectab_decoder_s *p_decoder, sectab_psi_section_t *p_section);

/* The record common to every decoder. Created and destroyed by the Attach and Detach functions of
 * the tables and of the demultiplexer. */
typedef struct sectab_decoder_s {
  sectab_callback pf_callback;
  void *p_private_decoder;
  int32_t i_section_max_size;
  uint8_t i_continuity_counter;
  int b_discontinuity;
  sectab_psi_section_t *p_current_section;
  int32_t i_need;
  int b_complete_header;
} sectab_decoder_t;

typedef sectab_decoder_t *sectab_handle;

/* Pushes one 188-byte packet (sync byte first) of the handle's PID. The packet is only read during the
 * call. Runs the handle's section callback once for every section the packet completes. */
SECTAB_API void sectab_PushPacket(sectab_handle h_sectab, const uint8_t *p_data) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_SECTAB_H */
