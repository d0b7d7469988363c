/* Hierarchy descriptor (ISO/IEC 13818-1, 2.6.6), tag 0x04. */
#ifndef SECTAB_DESCRIPTORS_DR_04_H
#define SECTAB_DESCRIPTORS_DR_04_H

#include <stdint.h>

#include "../api.h"
#include "../descriptor.h"

SECTAB_BEGIN_DECLS

/* The four six- or four-bit fields of the body; the generator writes their low bits only. */
typedef struct sectab_hierarchy_dr_s {
  uint8_t i_h_type;           /* 0 to 15 */
  uint8_t i_h_layer_index;    /* 0 to 63 */
  uint8_t i_h_embedded_layer; /* 0 to 63 */
  uint8_t i_h_priority;       /* 0 to 63, the six-bit field of the last body byte */
} sectab_hierarchy_dr_t;

/* Decodes the descriptor once and caches the record in its p_decoded, which owns it; returns it, or
 * null (with a diagnostic line) for another tag, a length other than 4 or no memory. */
SECTAB_API sectab_hierarchy_dr_t *sectab_DecodeHierarchyDr(sectab_descriptor_t *p_descriptor) SECTAB_NOEXCEPT;
/* Returns a new descriptor owned by the caller (sectab_DeleteDescriptors), with a copy of the record
 * in p_decoded when b_duplicate is set; null when memory runs out. */
SECTAB_API sectab_descriptor_t *sectab_GenHierarchyDr(const sectab_hierarchy_dr_t *p_decoded, int b_duplicate) SECTAB_NOEXCEPT;

SECTAB_END_DECLS

#endif /* SECTAB_DESCRIPTORS_DR_04_H */
