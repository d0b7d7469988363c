/* Audio stream descriptor (ISO/IEC 13818-1, 2.6.4), tag 0x03. */
#ifndef SECTAB_DESCRIPTORS_DR_03_H
#define SECTAB_DESCRIPTORS_DR_03_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

typedef struct sectab_astream_dr_s {
  int b_free_format;
  uint8_t i_id;    /* the ID bit, 0 or 1 */
  uint8_t i_layer; /* 0 to 3 */
} sectab_astream_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 1 or no memory. */
SECTAB_API sectab_astream_dr_t *sectab_DecodeAStreamDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenAStreamDr(const sectab_astream_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_03_H */
