/* Service description table (ETSI EN 300 468, 5.2.3): subtable decoder on a demultiplexer, and
 * generator. */
#ifndef SECTAB_TABLES_SDT_H
#define SECTAB_TABLES_SDT_H

#include <stdint.h>

#include "../api.h"
#include "../demux.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

/* One service. i_descriptors_length is not maintained: the decoder does not set it and the
 * generator computes the loop length from the descriptor list. */
typedef struct sectab_sdt_service_s {
  uint16_t i_service_id;
  int b_eit_schedule;
  int b_eit_present;
  uint8_t i_running_status;
  int b_free_ca;
  uint16_t i_descriptors_length;
  sectab_descriptor_t *p_first_descriptor;
  struct sectab_sdt_service_s *p_next;
} sectab_sdt_service_t;

/* One SDT subtable version. i_network_id is the original_network_id. */
typedef struct sectab_sdt_s {
  uint16_t i_ts_id;
  uint8_t i_version;
  int b_current_next;
  uint16_t i_network_id;
  sectab_sdt_service_t *p_first_service;
} sectab_sdt_t;

/* Receives each new table; the client owns it, releases its lists with sectab_EmptySDT and frees
 * the record itself with free(). */
typedef void (*sectab_sdt_callback)(void *p_cb_data, sectab_sdt_t *p_new_sdt);

typedef struct sectab_sdt_decoder_s {
  sectab_sdt_callback pf_callback;
  void *p_cb_data;
  sectab_sdt_t current_sdt;
  sectab_sdt_t *p_building_sdt;
  int b_current_valid;
  uint8_t i_last_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_sdt_decoder_t;

/* Attaches an SDT decoder for the pair (usually 0x42 or 0x46 and the transport_stream_id) to the
 * demultiplexer handle p_psi_decoder. Returns 0 when attached, 1 when the pair already has a decoder
 * (with a diagnostic line), when p_psi_decoder is not a demultiplexer, or when memory runs out. */
SECTAB_API int sectab_AttachSDT(sectab_decoder_t *p_psi_decoder, uint8_t i_table_id, uint16_t i_extension,
                                sectab_sdt_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Detaches and releases the decoder of the pair, with every section it holds; p_demux is the
 * demultiplexer record (the handle's p_private_decoder). Must not be called from its own table
 * callback. */
SECTAB_API void sectab_DetachSDT(sectab_demux_t *p_demux, uint8_t i_table_id, uint16_t i_extension) SECTAB_NOEXCEPT;
/* The subtable callback installed by sectab_AttachSDT; takes ownership of p_section. */
SECTAB_API void sectab_GatherSDTSections(sectab_decoder_t *p_psi_decoder, void *p_private_decoder,
                                         sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the header fields and an empty service list (a previous list is not released). */
SECTAB_API void sectab_InitSDT(sectab_sdt_t *p_sdt, uint16_t i_ts_id, uint8_t i_version, int b_current_next,
                               uint16_t i_network_id) SECTAB_NOEXCEPT;
/* Releases the services with their descriptors; the header fields stay, the record is not freed. Null does nothing. */
SECTAB_API void sectab_EmptySDT(sectab_sdt_t *p_sdt) SECTAB_NOEXCEPT;
/* Appends a service without descriptors; returns it, or null (table unchanged) when memory runs out. */
SECTAB_API sectab_sdt_service_t *sectab_SDTAddService(sectab_sdt_t *p_sdt, uint16_t i_service_id,
                                                      int b_eit_schedule, int b_eit_present,
                                                      uint8_t i_running_status, int b_free_ca) SECTAB_NOEXCEPT;
/* Appends a copy of the i_length bytes at p_data as a descriptor of the service; returns it, or
 * null (list unchanged) when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_SDTServiceAddDescriptor(sectab_sdt_service_t *p_service, uint8_t i_tag,
                                                               uint8_t i_length, const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends the services of every section of the chain; the header fields of p_sdt are not touched. */
SECTAB_API void sectab_DecodeSDTSections(sectab_sdt_t *p_sdt, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns a new chain of complete sections (table_id 0x42, at most 1024 bytes each), owned by the
 * caller (sectab_DeletePSISections), or null when memory runs out or the table would need more
 * than 256 sections. Descriptors of a service that no section can hold are left out, with a
 * diagnostic line. */
SECTAB_API sectab_psi_section_t *sectab_GenSDTSections(const sectab_sdt_t *p_sdt) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_SDT_H */
