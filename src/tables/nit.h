/* Network information table (ETSI EN 300 468, 5.2.1): subtable decoder on a demultiplexer, and
 * generator. */
#ifndef SECTAB_TABLES_NIT_H
#define SECTAB_TABLES_NIT_H

#include <stdint.h>

#include "../api.h"
#include "../demux.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

/* One transport stream of the network. */
typedef struct sectab_nit_ts_s {
  uint16_t i_ts_id;
  uint16_t i_orig_network_id;
  sectab_descriptor_t *p_first_descriptor;
  struct sectab_nit_ts_s *p_next;
} sectab_nit_ts_t;

/* One NIT subtable version: the network descriptors and the transport streams. */
typedef struct sectab_nit_s {
  uint16_t i_network_id;
  uint8_t i_version;
  int b_current_next;
  sectab_descriptor_t *p_first_descriptor;
  sectab_nit_ts_t *p_first_ts;
} sectab_nit_t;

/* Receives each new table; the client owns it, releases its lists with sectab_EmptyNIT and frees
 * the record itself with free(). */
typedef void (*sectab_nit_callback)(void *p_cb_data, sectab_nit_t *p_new_nit);

typedef struct sectab_nit_decoder_s {
  uint16_t i_network_id;
  sectab_nit_callback pf_callback;
  void *p_cb_data;
  sectab_nit_t current_nit;
  sectab_nit_t *p_building_nit;
  int b_current_valid;
  uint8_t i_last_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_nit_decoder_t;

/* Attaches a NIT decoder for the pair (0x40 actual or 0x41 other network, and the network_id) to
 * the demultiplexer handle p_psi_decoder; it accepts sections of table_id 0x40 and 0x41 for that
 * network_id only. Returns 0 when attached, 1 when the pair already has a decoder (with a diagnostic
 * line), when p_psi_decoder is not a demultiplexer, or when memory runs out. */
SECTAB_API int sectab_AttachNIT(sectab_decoder_t *p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                sectab_nit_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Detaches and releases the NIT decoder of the pair, with every section it holds; p_demux is the
 * demultiplexer record (the handle's p_private_decoder). Must not be called from its own table
 * callback. */
SECTAB_API void sectab_DetachNIT(sectab_demux_t *p_demux, uint8_t i_table_id, uint16_t i_extension) SECTAB_NOEXCEPT;
/* The subtable callback installed by sectab_AttachNIT; takes ownership of p_section. */
SECTAB_API void sectab_GatherNITSections(sectab_decoder_t *p_decoder, void *p_private_decoder,
                                         sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the header fields and empty lists (previous lists are not released). */
SECTAB_API void sectab_InitNIT(sectab_nit_t *p_nit, uint16_t i_network_id, uint8_t i_version,
                               int b_current_next) SECTAB_NOEXCEPT;
/* Releases the network descriptors and the transport streams with their descriptors; the header
 * fields stay, the record is not freed. Null does nothing. */
SECTAB_API void sectab_EmptyNIT(sectab_nit_t *p_nit) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a network descriptor; returns it, or null (list
 * unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_NITAddDescriptor(sectab_nit_t *p_nit, uint8_t i_tag, uint8_t i_length,
                                                        const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends a transport stream without descriptors; returns it, or null (list unchanged) when memory
 * runs out. */
SECTAB_API sectab_nit_ts_t *sectab_NITAddTS(sectab_nit_t *p_nit, uint16_t i_ts_id,
                                            uint16_t i_orig_network_id) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a descriptor of the transport stream; returns it,
 * or null (list unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_NITTSAddDescriptor(sectab_nit_ts_t *p_ts, uint8_t i_tag, uint8_t i_length,
                                                          const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends the network descriptors and transport streams of every section of the chain; the header
 * fields of p_nit are not touched. */
SECTAB_API void sectab_DecodeNITSections(sectab_nit_t *p_nit, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns a new chain of complete sections with the given table_id (0x40 or 0x41, written as it
 * is), at most 1024 bytes each, owned by the caller (sectab_DeletePSISections), or null when memory
 * runs out or the table would need more than 256 sections. Descriptors of a transport stream that no
 * section can hold are left out, with a diagnostic line. */
SECTAB_API sectab_psi_section_t *sectab_GenNITSections(const sectab_nit_t *p_nit, uint8_t i_table_id) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_NIT_H */
