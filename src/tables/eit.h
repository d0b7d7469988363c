/* Event information table (ETSI EN 300 468, 5.2.4): subtable decoder on a demultiplexer. The
 * library has no EIT generator. */
#ifndef SECTAB_TABLES_EIT_H
#define SECTAB_TABLES_EIT_H

#include <stdint.h>

#include "../api.h"
#include "../demux.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

/* One event. i_start_time holds the 40 wire bits (16-bit MJD, then hours, minutes and seconds as six
 * BCD digits) and i_duration the 24 wire bits (six BCD digits), unconverted. i_descriptors_length is
 * not maintained. */
typedef struct sectab_eit_event_s {
  uint16_t i_event_id;
  uint64_t i_start_time;
  uint32_t i_duration;
  uint8_t i_running_status;
  int b_free_ca;
  uint16_t i_descriptors_length;
  sectab_descriptor_t *p_first_descriptor;
  struct sectab_eit_event_s *p_next;
} sectab_eit_event_t;

/* One EIT subtable version (one table_id of one service). i_network_id is the original_network_id. */
typedef struct sectab_eit_s {
  uint16_t i_service_id;
  uint8_t i_version;
  int b_current_next;
  uint16_t i_ts_id;
  uint16_t i_network_id;
  uint8_t i_segment_last_section_number;
  uint8_t i_last_table_id;
  sectab_eit_event_t *p_first_event;
} sectab_eit_t;

/* Receives each new table; the client owns it, releases its lists with sectab_EmptyEIT and frees
 * the record itself with free(). */
typedef void (*sectab_eit_callback)(void *p_cb_data, sectab_eit_t *p_new_eit);

typedef struct sectab_eit_decoder_s {
  sectab_eit_callback pf_callback;
  void *p_cb_data;
  sectab_eit_t current_eit;
  sectab_eit_t *p_building_eit;
  int b_current_valid;
  uint8_t i_last_section_number;
  uint8_t i_first_received_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_eit_decoder_t;

/* Attaches an EIT decoder for the pair (a table_id from 0x4E to 0x6F and the service_id) to the
 * demultiplexer handle p_psi_decoder. Returns 0 when attached, 1 when the pair already has a decoder
 * (with a diagnostic line), when p_psi_decoder is not a demultiplexer, or when memory runs out. */
SECTAB_API int sectab_AttachEIT(sectab_decoder_t *p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                sectab_eit_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Detaches and releases the decoder of the pair, with every section it holds; p_demux is the
 * demultiplexer record (the handle's p_private_decoder). Must not be called from its own table
 * callback. */
SECTAB_API void sectab_DetachEIT(sectab_demux_t *p_demux, uint8_t i_table_id, uint16_t i_extension) SECTAB_NOEXCEPT;
/* The subtable callback installed by sectab_AttachEIT; takes ownership of p_section. */
SECTAB_API void sectab_GatherEITSections(sectab_decoder_t *p_psi_decoder, void *p_private_decoder,
                                         sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the header fields and an empty event list (a previous list is not released). */
SECTAB_API void sectab_InitEIT(sectab_eit_t *p_eit, uint16_t i_service_id, uint8_t i_version, int b_current_next,
                               uint16_t i_ts_id, uint16_t i_network_id, uint8_t i_segment_last_section_number,
                               uint8_t i_last_table_id) SECTAB_NOEXCEPT;
/* Releases the events with their descriptors; the header fields stay, the record is not freed. Null does nothing. */
SECTAB_API void sectab_EmptyEIT(sectab_eit_t *p_eit) SECTAB_NOEXCEPT;
/* Appends an event without descriptors; returns it, or null (table unchanged) when memory runs out. */
SECTAB_API sectab_eit_event_t *sectab_EITAddEvent(sectab_eit_t *p_eit, uint16_t i_event_id, uint64_t i_start_time,
                                                  uint32_t i_duration, uint8_t i_running_status,
                                                  int b_free_ca) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a descriptor of the event; returns it, or null
 * (list unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_EITEventAddDescriptor(sectab_eit_event_t *p_event, uint8_t i_tag,
                                                             uint8_t i_length, const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends the events of every section of the chain; the header fields of p_eit are not touched. */
SECTAB_API void sectab_DecodeEITSections(sectab_eit_t *p_eit, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_EIT_H */
