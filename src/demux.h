/* Subtable demultiplexer: routes the sections of one PID to a decoder per (table_id,
 * table_id_extension) pair, the way DVB service information shares its PIDs. */
#ifndef SECTAB_DEMUX_H
#define SECTAB_DEMUX_H

#include <stdint.h>

#include "api.h"
#include "psi.h"
#include "sectab.h"

SECTAB_BEGIN_DECLS

struct sectab_demux_s;

/* Called for a section whose (table_id, table_id_extension) pair has no subtable decoder, with the
 * client data given at attach and the very handle the packet was pushed into. The client may attach
 * subtable decoders to that handle here (for this pair or any other); when a decoder for the pair
 * exists afterwards, the section that revealed it is the first one it receives. */
typedef void (*sectab_demux_new_cb_t)(void *p_cb_data, sectab_handle h_sectab, uint8_t i_table_id,
                                      uint16_t i_extension);

/* Receives every section of one subtable, which it owns from then on. */
typedef void (*sectab_demux_subdec_cb_t)(sectab_decoder_t *p_psi_decoder, void *p_cb_data,
                                         sectab_psi_section_t *p_section);

/* One registered subtable decoder. i_id holds the table_id in bits 23 to 16 and the
 * table_id_extension in bits 15 to 0. pf_detach unlinks the entry and frees it with its private
 * record; it may be null, in which case detaching the demultiplexer frees the bare entry and leaves
 * p_cb_data alone. */
typedef struct sectab_demux_subdec_s {
  uint32_t i_id;
  sectab_demux_subdec_cb_t pf_callback;
  void *p_cb_data;
  struct sectab_demux_subdec_s *p_next;
  void (*pf_detach)(struct sectab_demux_s *p_demux, uint8_t i_table_id, uint16_t i_extension);
} sectab_demux_subdec_t;

/* The private record of a demultiplexer's handle. Subtable decoders are listed from the most
 * recently attached to the oldest. */
typedef struct sectab_demux_s {
  sectab_handle p_decoder;
  sectab_demux_subdec_t *p_first_subdec;
  sectab_demux_new_cb_t pf_new_callback;
  void *p_new_cb_data;
} sectab_demux_t;

/* Creates a demultiplexer handle (4096-byte sections) for the packets of one PID, or returns null
 * when memory runs out. pf_new_cb may be null for a client that attaches every subtable decoder
 * itself: sections of other pairs are then released. */
SECTAB_API sectab_handle sectab_AttachDemux(sectab_demux_new_cb_t pf_new_cb, void *p_new_cb_data) SECTAB_NOEXCEPT;
/* The section callback of a demultiplexer handle: dispatches the section, which it owns. */
SECTAB_API void sectab_Demux(sectab_handle p_decoder, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* The subtable decoder registered for the pair, or null. Changes nothing. */
SECTAB_API sectab_demux_subdec_t *sectab_demuxGetSubDec(sectab_demux_t *p_demux, uint8_t i_table_id,
                                                        uint16_t i_extension) SECTAB_NOEXCEPT;
/* Detaches every subtable decoder (the most recently attached first), then releases the
 * demultiplexer and its handle, with a section still under reassembly. Tables already delivered
 * belong to the client and are not affected. Must not be called from one of its callbacks. */
SECTAB_API void sectab_DetachDemux(sectab_handle h_sectab) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DEMUX_H */
