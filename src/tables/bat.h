/* Bouquet association table (ETSI EN 300 468, 5.2.2): subtable decoder on a demultiplexer, and
 * generator. */
#ifndef SECTAB_TABLES_BAT_H
#define SECTAB_TABLES_BAT_H

#include <stdint.h>

#include "../api.h"
#include "../demux.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

/* One transport stream of the bouquet. */
typedef struct sectab_bat_ts_s {
  uint16_t i_ts_id;
  uint16_t i_orig_network_id;
  sectab_descriptor_t *p_first_descriptor;
  struct sectab_bat_ts_s *p_next;
} sectab_bat_ts_t;

/* One BAT subtable version: the bouquet descriptors and the transport streams. */
typedef struct sectab_bat_s {
  uint16_t i_bouquet_id;
  uint8_t i_version;
  int b_current_next;
  sectab_descriptor_t *p_first_descriptor;
  sectab_bat_ts_t *p_first_ts;
} sectab_bat_t;

/* Receives each new table, and once per version delivered as not yet current a header-only table
 * (no descriptors, no transport streams, b_current_next 1) when that version becomes the current
 * one. The client owns either, releases its lists with sectab_EmptyBAT and frees the record itself
 * with free(). */
typedef void (*sectab_bat_callback)(void *p_cb_data, sectab_bat_t *p_new_bat);

typedef struct sectab_bat_decoder_s {
  sectab_bat_callback pf_callback;
  void *p_cb_data;
  sectab_bat_t current_bat;
  sectab_bat_t *p_building_bat;
  int b_current_valid;
  uint8_t i_last_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_bat_decoder_t;

/* Attaches a BAT decoder for the pair (0x4A and the bouquet_id) to the demultiplexer handle
 * p_psi_decoder. Returns 0 when attached, 1 when the pair already has a decoder (with a diagnostic
 * line), when p_psi_decoder is not a demultiplexer, or when memory runs out. */
SECTAB_API int sectab_AttachBAT(sectab_decoder_t *p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                sectab_bat_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Detaches and releases the BAT decoder of the pair, with every section it holds; p_demux is the
 * demultiplexer record (the handle's p_private_decoder). Must not be called from its own table
 * callback. */
SECTAB_API void sectab_DetachBAT(sectab_demux_t *p_demux, uint8_t i_table_id, uint16_t i_extension) SECTAB_NOEXCEPT;
/* The subtable callback installed by sectab_AttachBAT; takes ownership of p_section. */
SECTAB_API void sectab_GatherBATSections(sectab_decoder_t *p_psi_decoder, void *p_private_decoder,
                                         sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the header fields and empty lists (previous lists are not released). */
SECTAB_API void sectab_InitBAT(sectab_bat_t *p_bat, uint16_t i_bouquet_id, uint8_t i_version,
                               int b_current_next) SECTAB_NOEXCEPT;
/* Releases the bouquet descriptors and the transport streams with their descriptors; the header
 * fields stay, the record is not freed. Null does nothing. */
SECTAB_API void sectab_EmptyBAT(sectab_bat_t *p_bat) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a bouquet descriptor; returns it, or null (list
 * unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_BATBouquetAddDescriptor(sectab_bat_t *p_bat, uint8_t i_tag, uint8_t i_length,
                                                               const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends a transport stream without descriptors; returns it, or null (list unchanged) when memory
 * runs out. */
SECTAB_API sectab_bat_ts_t *sectab_BATAddTS(sectab_bat_t *p_bat, uint16_t i_ts_id,
                                            uint16_t i_orig_network_id) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a descriptor of the transport stream; returns it,
 * or null (list unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_BATTSAddDescriptor(sectab_bat_ts_t *p_ts, uint8_t i_tag, uint8_t i_length,
                                                          const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends the bouquet descriptors and transport streams of every section of the chain; the header
 * fields of p_bat are not touched. */
SECTAB_API void sectab_DecodeBATSections(sectab_bat_t *p_bat, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns a new chain of complete sections (table_id 0x4A, at most 1024 bytes each), owned by the
 * caller (sectab_DeletePSISections), or null when memory runs out or the table would need more than
 * 256 sections. Descriptors of a transport stream that no section can hold are left out, with a
 * diagnostic line. */
SECTAB_API sectab_psi_section_t *sectab_GenBATSections(const sectab_bat_t *p_bat) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_BAT_H */
