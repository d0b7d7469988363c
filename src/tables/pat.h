/* Program association table (ISO/IEC 13818-1, 2.4.4.3): decoder and generator. */
#ifndef SECTAB_TABLES_PAT_H
#define SECTAB_TABLES_PAT_H

#include <stdint.h>

#include "../api.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_pat_program_s {
  uint16_t i_number;
  uint16_t i_pid;
  struct sectab_pat_program_s *p_next;
} sectab_pat_program_t;

typedef struct sectab_pat_s {
  uint16_t i_ts_id;
  uint8_t i_version;
  int b_current_next;
  sectab_pat_program_t *p_first_program;
} sectab_pat_t;

/* Receives each new table; the client owns it, releases its list with sectab_EmptyPAT and frees the
 * record itself with free(). */
typedef void (*sectab_pat_callback)(void *p_cb_data, sectab_pat_t *p_new_pat);

typedef struct sectab_pat_decoder_s {
  sectab_pat_callback pf_callback;
  void *p_cb_data;
  sectab_pat_t current_pat;
  sectab_pat_t *p_building_pat;
  int b_current_valid;
  uint8_t i_last_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_pat_decoder_t;

/* Creates a PAT decoder for the packets of PID 0, or returns null when memory runs out. */
SECTAB_API sectab_handle sectab_AttachPAT(sectab_pat_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Destroys the decoder and everything it still holds; tables already delivered are not affected. */
SECTAB_API void sectab_DetachPAT(sectab_handle h_sectab) SECTAB_NOEXCEPT;
/* The section callback installed by sectab_AttachPAT; takes ownership of p_section. */
SECTAB_API void sectab_GatherPATSections(sectab_decoder_t *p_decoder, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets the header fields and an empty program list (a previous list is not released). */
SECTAB_API void sectab_InitPAT(sectab_pat_t *p_pat, uint16_t i_ts_id, uint8_t i_version,
                               int b_current_next) SECTAB_NOEXCEPT;
/* Releases the program list; the header fields stay. Null does nothing. */
SECTAB_API void sectab_EmptyPAT(sectab_pat_t *p_pat) SECTAB_NOEXCEPT;
/* Appends a program; returns it, or null (table unchanged) when memory runs out. */
SECTAB_API sectab_pat_program_t *sectab_PATAddProgram(sectab_pat_t *p_pat, uint16_t i_number,
                                                      uint16_t i_pid) SECTAB_NOEXCEPT;
/* Appends the programs of every section of the chain. */
SECTAB_API void sectab_DecodePATSections(sectab_pat_t *p_pat, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns a new chain of complete sections with at most i_max_pps programs each (253 when i_max_pps
 * is out of 1..253), owned by the caller (sectab_DeletePSISections), or null when memory runs out
 * or the table would need more than 256 sections. */
SECTAB_API sectab_psi_section_t *sectab_GenPATSections(const sectab_pat_t *p_pat, int i_max_pps) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_PAT_H */
