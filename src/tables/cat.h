/* Conditional access table (ISO/IEC 13818-1, 2.4.4.6): decoder and generator. */
#ifndef SECTAB_TABLES_CAT_H
#define SECTAB_TABLES_CAT_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"
#include "../psi.h"
#include "../sectab.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_cat_s {
  uint8_t i_version;
  int b_current_next;
  sectab_descriptor_t *p_first_descriptor;
} sectab_cat_t;

/* Receives each new table; the client owns it, releases its list with sectab_EmptyCAT and frees the
 * record itself with free(). */
typedef void (*sectab_cat_callback)(void *p_cb_data, sectab_cat_t *p_new_cat);

typedef struct sectab_cat_decoder_s {
  sectab_cat_callback pf_callback;
  void *p_cb_data;
  sectab_cat_t current_cat;
  sectab_cat_t *p_building_cat;
  int b_current_valid;
  uint8_t i_last_section_number;
  sectab_psi_section_t *ap_sections[256];
} sectab_cat_decoder_t;

/* Creates a CAT decoder for the packets of PID 1, or returns null when memory runs out. */
SECTAB_API sectab_handle sectab_AttachCAT(sectab_cat_callback pf_callback, void *p_cb_data) SECTAB_NOEXCEPT;
/* Destroys the decoder and everything it still holds. */
SECTAB_API void sectab_DetachCAT(sectab_handle h_sectab) SECTAB_NOEXCEPT;
/* The section callback installed by sectab_AttachCAT; takes ownership of p_section. */
SECTAB_API void sectab_GatherCATSections(sectab_decoder_t *p_decoder, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;

/* Sets both header fields and an empty list (a previous list is not released). */
SECTAB_API void sectab_InitCAT(sectab_cat_t *p_cat, uint8_t i_version, int b_current_next) SECTAB_NOEXCEPT;
/* Releases the descriptor list. Null does nothing. */
SECTAB_API void sectab_EmptyCAT(sectab_cat_t *p_cat) SECTAB_NOEXCEPT;
/* Appends a copy of a descriptor; returns it, or null (list unchanged). */
SECTAB_API sectab_descriptor_t *sectab_CATAddDescriptor(sectab_cat_t *p_cat, uint8_t i_tag, uint8_t i_length,
                                                        const uint8_t *p_data) SECTAB_NOEXCEPT;
/* Appends the descriptors of every section of the chain. */
SECTAB_API void sectab_DecodeCATSections(sectab_cat_t *p_cat, sectab_psi_section_t *p_section) SECTAB_NOEXCEPT;
/* Returns a new chain of complete sections owned by the caller (sectab_DeletePSISections), or null
 * when memory runs out or the table would need more than 256 sections. */
SECTAB_API sectab_psi_section_t *sectab_GenCATSections(const sectab_cat_t *p_cat) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_TABLES_CAT_H */
