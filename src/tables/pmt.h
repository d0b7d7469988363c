/* Program map table (ISO/IEC 13818-1, 2.4.4.8): decoder and generator. */
#ifndef SECTAB_TABLES_PMT_H
#define SECTAB_TABLES_PMT_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_pmt_es_s {
  uint8_t i_type;
  uint16_t i_pid;
  sectab_descriptor_t *p_first_descriptor;
  struct sectab_pmt_es_s *p_next;
} sectab_pmt_es_t;

typedef struct sectab_pmt_s {
  uint16_t i_program_number;
  uint8_t i_version;
  int b_current_next;
  uint16_t i_pcr_pid;
  sectab_descriptor_t *p_first_descriptor;
  sectab_pmt_es_t *p_first_es;
} sectab_pmt_t;

/* Receives each new table; the client owns it, releases its lists with sectab_EmptyPMT and frees the
 * record itself with free(). */
typedef void (*sectab_pmt_callback)(void *p_cb_data, sectab_pmt_t *p_new_pmt);

typedef struct sectab_pmt_decoder_s {
  uint16_t i_program_number;
  sectab_pmt_callback pf_callback;
  void *p_cb_data;
  sectab_pmt_t current_pmt;
  sectab_pmt_t *p_building_pmt;
  int b_current_valid;
  uint8_t i_last_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_pmt_decoder_t;

/* Creates a PMT decoder for program i_program_number (sections of other programs on the PID are
 * ignored), or returns null when memory runs out. */
SECTAB_API sectab_handle sectab_AttachPMT(uint16_t i_program_number, sectab_pmt_callback pf_callback,
                                          void *p_cb_data) SECTAB_NOEXCEPT;
/* Destroys the decoder and everything it still holds. */
SECTAB_API void sectab_DetachPMT(sectab_handle h_sectab) SECTAB_NOEXCEPT;
/* The section callback installed by sectab_AttachPMT; takes ownership of p_section. */
SECTAB_API void sectab_GatherPMTSections(sectab_decoder_t *p_decoder, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the five header fields and empty lists (previous lists are not released). */
SECTAB_API void sectab_InitPMT(sectab_pmt_t *p_pmt, uint16_t i_program_number, uint8_t i_version,
                               int b_current_next, uint16_t i_pcr_pid) SECTAB_NOEXCEPT;
/* Releases the program descriptors and every stream with its descriptors. Null does nothing. */
SECTAB_API void sectab_EmptyPMT(sectab_pmt_t *p_pmt) SECTAB_NOEXCEPT;
/* Appends a copy of a program descriptor; returns it, or null (list unchanged). */
SECTAB_API sectab_descriptor_t *sectab_PMTAddDescriptor(sectab_pmt_t *p_pmt, uint8_t i_tag, uint8_t i_length,
                                                        const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends a stream with an empty descriptor list; returns it, or null (list unchanged). */
SECTAB_API sectab_pmt_es_t *sectab_PMTAddES(sectab_pmt_t *p_pmt, uint8_t i_type, uint16_t i_pid) SECTAB_NOEXCEPT;
/* Appends a copy of a descriptor to a stream; returns it, or null (list unchanged). */
SECTAB_API sectab_descriptor_t *sectab_PMTESAddDescriptor(sectab_pmt_es_t *p_es, uint8_t i_tag, uint8_t i_length,
                                                          const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends the program descriptors and the streams of every section of the chain. */
SECTAB_API void sectab_DecodePMTSections(sectab_pmt_t *p_pmt, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns a new chain of complete sections, split by size, owned by the caller
 * (sectab_DeletePSISections), or null when memory runs out or the table would need more than 256
 * sections. */
SECTAB_API sectab_psi_section_t *sectab_GenPMTSections(const sectab_pmt_t *p_pmt) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_PMT_H */
